// Two program instances hold a group lesson through the room runner on the local lesson stack: the
// teacher's start publishes display area and microphone to nginx, a student who opens the room
// later plays the lecturer and gets the room state after its new join, the end of the class reaches
// the room (36, then 45 once) and the attendance journal; leaving for a while pauses (52) and keeps
// the room; a recording room records display area and tone into the program's "VideoFolder". Speaker
// control: the floor's voice, teacher away and back, late students in both room kinds. The tool
// bar's volume panels and level meter used with the pointer in a started room.
#include "tests/support/RoomPlaces.h"
#include "tests/support/RoomRunner.h"
#include "tests/support/Stack.h"
#include "tests/support/TwoInstanceSuite.h"
#include "tests/support/XScreen.h"
#include "tests/xmpp/RoomObserver.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

using namespace melno::test;
using namespace std::chrono_literals;

namespace {

using Runner = RoomRunner;

// A picture goes through the publisher, nginx and a player before the screen shows it; a player
// that starts mid-stream takes it up at the publisher's next key frame, at most a second away.
constexpr auto kPictureBound = 30s;

struct Body {
    std::string from;
    int msgtype = 0;
    std::string msg;
};

std::vector<Body> Bodies(const RoomObserver& observer)
{
    std::vector<Body> out;
    for (const std::string& line : observer.Lines()) {
        Json::Value row, body;
        Json::Reader reader;
        if (!reader.parse(line, row) || !reader.parse(row["body"].asString(), body) || !body.isObject())
            continue;
        out.push_back({row["from"].asString(), body["msgtype"].isInt() ? body["msgtype"].asInt() : -1,
                       body["msg"].isString() ? body["msg"].asString() : ""});
    }
    return out;
}

std::vector<int> TypesFrom(const RoomObserver& observer, const std::string& from)
{
    std::vector<int> types;
    for (const Body& b : Bodies(observer))
        if (b.from == from)
            types.push_back(b.msgtype);
    return types;
}

// The teacher's commands without the room state (51) it sends a member it sees arrive: the
// student's arrival may reach the teacher before or after the class starts.
std::vector<int> CommandsFrom(const RoomObserver& observer, const std::string& from)
{
    std::vector<int> types = TypesFrom(observer, from);
    std::erase(types, 51);
    return types;
}

// ffprobe's codec names of `input`, by stream type.
std::map<std::string, std::string> Codecs(const std::string& input)
{
    const auto result =
        RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "csv=p=0", input},
                   30s);
    std::map<std::string, std::string> out;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        if (comma != std::string::npos)
            out[line.substr(comma + 1)] = line.substr(0, comma);
    }
    return out;
}

// The web host's requests whose path holds `part`.
int JournalCalls(const LessonStack& stack, const std::string& part)
{
    std::ifstream requests(stack.Dir() / "web" / "requests.jsonl");
    int count = 0;
    for (std::string line; std::getline(requests, line);)
        count += line.find(part) != std::string::npos;
    return count;
}

const std::string kStudentEnter = "/ds/cm/learningjournal/studententerclass.do";
const std::string kStudentLeave = "/ds/cm/learningjournal/studentleaveclass.do";

// nginx's access-log lines (one per ended session) for stream `name` whose command is `command`
// ("PLAY", "PUBLISH") and that hold `part`.
int SessionsEnded(const LessonStack& stack, const std::string& command, const std::string& name, const std::string& part = {})
{
    std::ifstream log(stack.AccessLog());
    int count = 0;
    for (std::string line; std::getline(log, line);)
        count += line.find(" " + command + " lc " + name + " ") != std::string::npos && line.find(part) != std::string::npos;
    return count;
}

// The largest |sample| an instance's speakers (its null sink's monitor) play in half a second; -1
// when it could not listen.
int PeakHeard(const Instance& instance)
{
    TempDir folder("heard");
    const auto heard = folder.Path() / "heard.raw";
    const std::size_t bytes = 44100 * 2;
    RunCommand({"bash", "-c",
                "parec --latency-msec=20 --raw --format=s16le --rate=44100 --channels=1 -d melno_null.monitor | head -c \"$1\" > \"$2\"",
                "_", std::to_string(bytes), heard.string()},
               20s, instance.Environment());
    std::ifstream in(heard, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
    if (raw.size() < bytes)
        return -1;
    int peak = 0;
    for (std::size_t at = 0; at + 2 <= raw.size(); at += 2) {
        std::int16_t sample;
        std::memcpy(&sample, raw.data() + at, 2);
        peak = std::max(peak, std::abs(int(sample)));
    }
    return peak;
}

// Listens until the instance's speakers play aloud (or stay quiet); the last peak heard.
int ListenUntil(const Instance& instance, bool loud)
{
    int peak = -1;
    WaitUntil([&] { return (peak = PeakHeard(instance)) >= 0 && (loud ? peak > 2000 : peak < 50); }, 20s, 0ms);
    return peak;
}

// Keeps a screenshot in MELNO_TEST_SCREENSHOTS when it names a folder.
void Keep(const std::filesystem::path& file, const std::string& name)
{
    if (const char* keep = std::getenv("MELNO_TEST_SCREENSHOTS"))
        std::filesystem::copy_file(file, std::filesystem::path(keep) / name,
                                   std::filesystem::copy_options::overwrite_existing);
}

// Whether the student's pane shows the teacher-away picture: the light card a quarter of the way
// across, 100 pixels above the middle (its top strip, above the text).
bool AwayShown(XScreen& screen, const std::array<int, 4>& pane)
{
    const int x0 = pane[0] + (pane[2] - pane[0]) / 4, y = pane[1] + (pane[3] - pane[1]) / 2 - 100 + 15;
    int samples = 0, light = 0;
    for (int x = x0 + 20; x < std::min(x0 + 300, pane[2] - 2); x += 10) {
        const std::uint32_t p = screen.Pixel(x, y);
        ++samples;
        light += ((p >> 16) & 0xFF) > 190 && ((p >> 8) & 0xFF) > 190 && (p & 0xFF) > 190;
    }
    return samples > 0 && light == samples;
}

// The lecturer's camera in a group room's published display area shown in `pane`: its bars in
// their order along a line through the area's small box (the lecturer's tool bar beside it while
// the lecturer's pointer rests on the bar).
BarsSeen LecturerBars(XScreen& screen, const std::array<int, 4>& pane)
{
    return FindBars(screen.Grab(), TeacherCameraInGroupPane({pane[0], pane[1], pane[2], pane[3]}), kCameraBars);
}

// The other side's camera in the big courseware box of a one-to-one display area `area`.
BarsSeen CoursewareBars(XScreen& screen, const std::array<int, 4>& area)
{
    return FindBars(screen.Grab(), BigBoxAboveSmallBox({area[0], area[1], area[2], area[3]}), kCameraBars);
}

// The skin's buttons in their normal state.
constexpr std::uint32_t kButtonTeal = 0x2096A0;

// The colour at (x, y) of a window, read from its screenshot (binary PPM); 0xFFFFFFFF when unread.
std::uint32_t PixelIn(XScreen& screen, melno::ui::x11::WindowId window, const std::filesystem::path& file, int x, int y)
{
    if (!screen.SaveScreenshot(file, window))
        return 0xFFFFFFFF;
    const Picture picture = ReadPicture(file);
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height)
        return 0xFFFFFFFF;
    return picture.At(x, y);
}

// The runner's arguments for a lesson of course c1 by "teacher" in `room`.
std::vector<std::string> Lesson(const std::string& room, bool teacher, std::vector<std::string> more = {})
{
    return RoomLesson(room, teacher, std::move(more));
}

class LiveRoomPeer : public TwoInstanceSuite {
protected:
    LessonStack& stack = *s_stack;
    Instance& teacherInstance = *s_teacher;
    Instance& studentInstance = *s_student;
};

TEST_F(LiveRoomPeer, GroupLessonFromStartToEnd)
{
    const std::string room = "g1";
    TempDir folder("liveroom");
    RoomObserver observer(stack, folder.Path() / "room.jsonl");
    ASSERT_TRUE(observer.Join(room, 20s));
    const int entersBefore = JournalCalls(stack, "/ds/cm/teachingjournal/lecturerenterclass.do");
    const int leavesBefore = JournalCalls(stack, "/ds/cm/teachingjournal/lecturerleaveclass.do");
    const int studentEntersBefore = JournalCalls(stack, kStudentEnter);
    const int studentLeavesBefore = JournalCalls(stack, kStudentLeave);

    Runner teacher(stack, teacherInstance, Lesson(room, true));
    ASSERT_TRUE(teacher.WaitFor("start at ") && teacher.WaitFor("close at ")) << teacher.Output();
    // The teacher starts the class with a click on the tool bar's start button.
    XScreen teacherScreen(teacherInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(teacherScreen.Ok());
    const auto start = Numbers(teacher.Output(), "start at ");
    // A person clicks what is on the screen: the button's picture first.
    EXPECT_TRUE(teacherScreen.WaitForPixel(start[0] - 50, start[1], kButtonTeal)) << teacher.Output();
    teacherScreen.Click(start[0], start[1]);

    // The teacher publishes H.264 and AAC on streaming host 1; nginx serves it on host 2 too.
    const std::string stream = "rtmp://127.0.0.2:" + std::to_string(stack.StreamPort()) + "/lc/g1_teacher_c1";
    std::map<std::string, std::string> codecs;
    ASSERT_TRUE(WaitUntil([&] { return (codecs = Codecs(stream)).size() == 2; }, 30s)) << teacher.Output();
    EXPECT_EQ(codecs["video"], "h264");
    EXPECT_EQ(codecs["audio"], "aac");
    ASSERT_TRUE(WaitUntil([&] { return TypesFrom(observer, "teacher@localhost") == std::vector<int>{35}; }, 10s));

    // A student whose page joined the room after the start gets the room state at once, before its
    // room is open to take it; opening the room joins again and brings the state once more, even
    // when the room opens right after the page's join.
    auto states = [&] {
        std::vector<std::size_t> at;
        const std::vector<Body> bodies = Bodies(observer);
        for (std::size_t i = 0; i < bodies.size(); ++i)
            if (bodies[i].from == "teacher@localhost" && bodies[i].msgtype == 51 &&
                bodies[i].msg.find("\"TOJID\" : \"student\"") != std::string::npos)
                at.push_back(i);
        return at;
    };
    Runner student(stack, studentInstance, Lesson(room, false, {"--open-on-command"}));
    ASSERT_TRUE(student.WaitFor("ready")) << student.Output();
    ASSERT_TRUE(WaitUntil([&] { return states().size() == 1; }, 20s)) << testing::PrintToString(observer.Lines());
    student.Command("open");
    ASSERT_TRUE(student.WaitFor("room open")) << student.Output();
    EXPECT_TRUE(WaitUntil([&] { return states().size() == 2; }, 20s)) << testing::PrintToString(observer.Lines());
    // The replayed 35 is the late student's start: its enter call.
    EXPECT_TRUE(WaitUntil([&] { return JournalCalls(stack, kStudentEnter) == studentEntersBefore + 1; }, 20s))
        << student.Output();

    XScreen screen(studentInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(screen.Ok());
    const auto pane = Numbers(student.Output(), "pane at ");
    ASSERT_GT(pane[2] - pane[0], 100) << student.Output();
    BarsSeen seen;
    EXPECT_TRUE(WaitUntil([&] { return (seen = LecturerBars(screen, pane)).found; }, kPictureBound))
        << "the lecturer's camera in the student's pane: " << seen << "\n" << student.Story() << "\n=== teacher ===\n"
        << teacher.Story();
    screen.SaveScreenshot(folder.Path() / "student.ppm");
    Keep(folder.Path() / "student.ppm", "liveroom-student.ppm");
    teacherScreen.SaveScreenshot(folder.Path() / "teacher.ppm");
    Keep(folder.Path() / "teacher.ppm", "liveroom-teacher.ppm");

    // "确认下课" in the leave box that the title bar's close opens: 36, then 45 once; the teacher's
    // enter and leave calls reach the web host.
    const auto before = teacherScreen.TopLevels();
    const auto close = Numbers(teacher.Output(), "close at ");
    EXPECT_TRUE(teacherScreen.WaitForPixel(close[0] - 15, close[1] - 15, kButtonTeal));
    teacherScreen.Click(close[0], close[1]);
    const auto box = teacherScreen.WaitForNewTopLevel(before);
    ASSERT_NE(box, 0u) << teacher.Output();
    // "确认下课" at (190, 145)-(255, 170) of the box, once drawn.
    EXPECT_TRUE(WaitUntil([&] { return PixelIn(teacherScreen, box, folder.Path() / "leave.ppm", 195, 157) == kButtonTeal; }, 10s));
    Keep(folder.Path() / "leave.ppm", "liveroom-leave.ppm");
    EXPECT_TRUE(teacherScreen.ClickIn(box, 222, 157));
    ASSERT_TRUE(teacher.WaitFor("room closed")) << teacher.Output();
    EXPECT_TRUE(teacher.Program().WaitFor(20s));
    EXPECT_EQ(teacher.Program().ExitCode(), 0) << teacher.Output();
    WaitUntil([&] { return CommandsFrom(observer, "teacher@localhost").size() >= 3; }, 10s);
    EXPECT_EQ(CommandsFrom(observer, "teacher@localhost"), (std::vector<int>{35, 36, 45}));
    EXPECT_EQ(JournalCalls(stack, "/ds/cm/teachingjournal/lecturerenterclass.do"), entersBefore + 1);
    EXPECT_EQ(JournalCalls(stack, "/ds/cm/teachingjournal/lecturerleaveclass.do"), leavesBefore + 1);
    // The end of the class closes the student's room with its notice; one enter and one leave call
    // for each participant.
    EXPECT_TRUE(student.WaitFor("box 老师已经下课")) << student.Output();
    EXPECT_TRUE(student.WaitFor("room closed")) << student.Output();
    EXPECT_TRUE(student.Program().WaitFor(20s));
    EXPECT_EQ(JournalCalls(stack, kStudentEnter), studentEntersBefore + 1);
    EXPECT_EQ(JournalCalls(stack, kStudentLeave), studentLeavesBefore + 1);
}

TEST_F(LiveRoomPeer, LeavingForAWhilePausesAndKeepsTheRoom)
{
    const std::string room = "g2";
    TempDir folder("liveroom");
    RoomObserver observer(stack, folder.Path() / "room.jsonl");
    ASSERT_TRUE(observer.Join(room, 20s));
    const int leavesBefore = JournalCalls(stack, "/ds/cm/teachingjournal/lecturerleaveclass.do");
    const int entersBefore = JournalCalls(stack, kStudentEnter);
    auto teacher = std::make_unique<Runner>(stack, teacherInstance, Lesson(room, true));
    ASSERT_TRUE(teacher->WaitFor("room open")) << teacher->Output();
    Runner student(stack, studentInstance, Lesson(room, false));
    ASSERT_TRUE(student.WaitFor("room open")) << student.Output();
    teacher->Command("start");
    ASSERT_TRUE(WaitUntil([&] { return !TypesFrom(observer, "teacher@localhost").empty(); }, 20s)) << teacher->Output();

    // The student sees and hears the lecturer in its pane.
    XScreen screen(studentInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(screen.Ok());
    const auto pane = Numbers(student.Output(), "pane at ");
    BarsSeen seen;
    EXPECT_TRUE(WaitUntil([&] { return (seen = LecturerBars(screen, pane)).found; }, kPictureBound))
        << "the lecturer's camera in the student's pane: " << seen << "\n" << student.Story();
    EXPECT_GT(ListenUntil(studentInstance, true), 2000) << "the lecturer's voice at the student";

    teacher->Command("leave away");
    ASSERT_TRUE(teacher->WaitFor("room closed")) << teacher->Output();
    ASSERT_TRUE(WaitUntil([&] { return CommandsFrom(observer, "teacher@localhost").size() >= 2; }, 10s));
    EXPECT_TRUE(teacher->Program().WaitFor(20s));
    EXPECT_EQ(CommandsFrom(observer, "teacher@localhost"), (std::vector<int>{35, 52}));
    EXPECT_EQ(JournalCalls(stack, "/ds/cm/teachingjournal/lecturerleaveclass.do"), leavesBefore);

    // The student is told, its pane shows the teacher away and plays nothing.
    EXPECT_TRUE(student.WaitFor("box 老师已经暂时离开")) << student.Output();
    EXPECT_TRUE(WaitUntil([&] { return AwayShown(screen, pane); }, 10s)) << "teacher-away in the group room";
    screen.SaveScreenshot(folder.Path() / "away.ppm");
    Keep(folder.Path() / "away.ppm", "speaker-away-group.ppm");
    EXPECT_LT(ListenUntil(studentInstance, false), 50);

    // The teacher's next start brings the lecturer's picture and voice back, and a new enter call.
    teacher = std::make_unique<Runner>(stack, teacherInstance, Lesson(room, true));
    ASSERT_TRUE(teacher->WaitFor("room open")) << teacher->Output();
    teacher->Command("start");
    EXPECT_TRUE(WaitUntil([&] { return !AwayShown(screen, pane) && (seen = LecturerBars(screen, pane)).found; }, kPictureBound))
        << "the lecturer's camera back in the student's pane: " << seen << "\n" << student.Output();
    EXPECT_GT(ListenUntil(studentInstance, true), 2000) << "the lecturer's voice back at the student";
    EXPECT_EQ(JournalCalls(stack, kStudentEnter), entersBefore + 2) << "one enter call per start";
    teacher->Command("leave end");
    EXPECT_TRUE(student.WaitFor("room closed")) << student.Output();
    EXPECT_TRUE(teacher->WaitFor("room closed")) << teacher->Output();
    EXPECT_TRUE(student.Program().WaitFor(20s));
}

TEST_F(LiveRoomPeer, RecordingRoomRecordsDisplayAreaAndToneUnderThePagesName)
{
    const int journalBefore = JournalCalls(stack, "teachingjournal");
    Runner teacher(stack, teacherInstance, Lesson("g3", true, {"--record", "Scales"}));
    ASSERT_TRUE(teacher.WaitFor("room open")) << teacher.Output();
    teacher.Command("start");
    const auto file = teacherInstance.Home() / "VideoFolder" / "Scales.flv";
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(file) && std::filesystem::file_size(file) > 20000; }, 30s))
        << teacher.Output();
    // Recording goes on until both streams are in the file.
    EXPECT_TRUE(WaitUntil([&] { return Codecs(file.string()).size() == 2; }, 20s));
    teacher.Command("end");
    ASSERT_TRUE(teacher.WaitFor("recording ")) << teacher.Output();
    EXPECT_TRUE(teacher.Program().WaitFor(20s));
    const auto codecs = Codecs(file.string());
    EXPECT_EQ(codecs.count("video"), 1u) << teacher.Output();
    EXPECT_EQ(codecs.count("audio"), 1u);
    const std::string out = teacher.Output();
    const auto at = out.find("recording ");
    std::istringstream line(out.substr(at + 10));
    long seconds = -1;
    std::string name;
    line >> seconds >> name;
    EXPECT_GE(seconds, 1) << out;
    EXPECT_EQ(name, (teacherInstance.Home() / "VideoFolder" / "Scales").string()) << "the pending name for the page";
    EXPECT_EQ(JournalCalls(stack, "teachingjournal"), journalBefore);
}

} // namespace


// Speaker control in a group room: the page's floor and its end travel; the end of the class closes
// the student's room with its notice; one enter and one leave call for the student.
TEST_F(LiveRoomPeer, GroupRoomGivesAStudentTheFloor)
{
    const std::string room = "g4";
    TempDir folder("speaker");
    RoomObserver observer(stack, folder.Path() / "room.jsonl");
    ASSERT_TRUE(observer.Join(room, 20s));
    const std::string enter = kStudentEnter, leave = kStudentLeave;
    const int entersBefore = JournalCalls(stack, enter), leavesBefore = JournalCalls(stack, leave);
    Runner teacher(stack, teacherInstance, Lesson(room, true));
    ASSERT_TRUE(teacher.WaitFor("room open")) << teacher.Output();
    // The student's settings name its microphone, the stack's tone source.
    Runner student(stack, studentInstance, Lesson(room, false, {"--microphone", "melno_mic"}));
    ASSERT_TRUE(student.WaitFor("room open")) << student.Output();
    teacher.Command("start");
    ASSERT_TRUE(WaitUntil([&] { return JournalCalls(stack, enter) == entersBefore + 1; }, 30s)) << student.Output();

    // The floor: the student publishes its voice only to "SendUrl" (host 1), the teacher plays it
    // from "SpeakUrl" (host 2) and hears it.
    const std::string name = room + "_student_c1";
    teacher.Command("floor student");
    EXPECT_GT(ListenUntil(teacherInstance, true), 2000) << "the student's voice at the teacher";
    // Its end stops both: nginx logs the end of the student's publishing and of the teacher's
    // playing from host 2.
    teacher.Command("unfloor student");
    ASSERT_TRUE(teacher.WaitFor("done unfloor")) << teacher.Output();
    EXPECT_TRUE(WaitUntil([&] { return SessionsEnded(stack, "PUBLISH", name) == 1; }, 20s)) << student.Output();
    EXPECT_TRUE(WaitUntil([&] { return SessionsEnded(stack, "PLAY", name, "rtmp://127.0.0.2:") == 1; }, 20s))
        << ReadTextFile(stack.AccessLog());
    // What nginx recorded of the student, from "SendUrl" on host 1, is its voice alone.
    std::vector<std::filesystem::path> recorded;
    for (const auto& entry : std::filesystem::directory_iterator(stack.RecordDir()))
        if (entry.path().filename().string().rfind(name + "-", 0) == 0)
            recorded.push_back(entry.path());
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(Codecs(recorded.front().string()), (std::map<std::string, std::string>{{"audio", "aac"}}));
    auto speakerTypes = [&] { return CommandsFrom(observer, "teacher@localhost"); };
    EXPECT_TRUE(WaitUntil([&] { return speakerTypes() == std::vector<int>{35, 42, 43}; }, 10s))
        << testing::PrintToString(speakerTypes());

    teacher.Command("leave end");
    EXPECT_TRUE(student.WaitFor("box 老师已经下课")) << student.Output();
    EXPECT_TRUE(student.WaitFor("room closed")) << student.Output();
    EXPECT_TRUE(teacher.WaitFor("room closed")) << teacher.Output();
    EXPECT_TRUE(student.Program().WaitFor(20s));
    EXPECT_TRUE(teacher.Program().WaitFor(20s));
    EXPECT_EQ(JournalCalls(stack, enter), entersBefore + 1);
    EXPECT_EQ(JournalCalls(stack, leave), leavesBefore + 1);
}

// A one-to-one room: the teacher's start (46) makes the student play the teacher in its courseware
// view, publish its camera and answer 47; the teacher then shows the student's camera in its
// courseware view. After "暂时离开" the teacher's next start brings it all back.
TEST_F(LiveRoomPeer, OneToOneRoomSettlesWhoShowsTheCamera)
{
    const std::string room = "o1";
    TempDir folder("speaker");
    RoomObserver observer(stack, folder.Path() / "room.jsonl");
    ASSERT_TRUE(observer.Join(room, 20s));
    const std::string enter = "/ds/cm/learningjournal/studententerclass.do";
    const int entersBefore = JournalCalls(stack, enter);
    Runner student(stack, studentInstance, Lesson(room, false));
    ASSERT_TRUE(student.WaitFor("room open")) << student.Output();
    auto teacher = std::make_unique<Runner>(stack, teacherInstance, Lesson(room, true));
    ASSERT_TRUE(teacher->WaitFor("room open")) << teacher->Output();
    teacher->Command("start");
    ASSERT_TRUE(WaitUntil([&] { return TypesFrom(observer, "student@localhost") == std::vector<int>{47}; }, 40s))
        << student.Output();
    EXPECT_EQ(CommandsFrom(observer, "teacher@localhost").front(), 46);
    const std::string camera = "rtmp://127.0.0.2:" + std::to_string(stack.StreamPort()) + "/lc/" + room + "_student_c1";
    std::map<std::string, std::string> codecs;
    EXPECT_TRUE(WaitUntil([&] { return (codecs = Codecs(camera)).size() == 2; }, 40s)) << student.Output();
    EXPECT_EQ(codecs["video"], "h264");

    // The teacher's courseware view, right of its media pane, shows the student's camera.
    XScreen screen(teacherInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(screen.Ok());
    const auto teacherArea = Numbers(teacher->Output(), "area at ");
    BarsSeen seen;
    EXPECT_TRUE(WaitUntil([&] { return (seen = CoursewareBars(screen, teacherArea)).found; }, kPictureBound))
        << "the student's camera in the teacher's courseware view: " << seen;
    screen.SaveScreenshot(folder.Path() / "teacher-one-to-one.ppm");
    Keep(folder.Path() / "teacher-one-to-one.ppm", "speaker-teacher-one-to-one.ppm");
    EXPECT_EQ(JournalCalls(stack, enter), entersBefore + 1);

    // Away, then back: the next start acts again at the student.
    // The student sees and hears the teacher in its courseware view, right of its pane.
    XScreen studentScreen(studentInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(studentScreen.Ok());
    const auto studentArea = Numbers(student.Output(), "area at ");
    auto teacherShown = [&] { return (seen = CoursewareBars(studentScreen, studentArea)).found; };
    EXPECT_TRUE(WaitUntil(teacherShown, kPictureBound)) << "the teacher in the student's courseware view: " << seen;
    EXPECT_GT(ListenUntil(studentInstance, true), 2000) << "the teacher's voice at the student";

    teacher->Command("leave away");
    ASSERT_TRUE(teacher->WaitFor("room closed")) << teacher->Output();
    EXPECT_TRUE(student.WaitFor("box 老师已经暂时离开")) << student.Output();
    // The student's own camera sits in the small box of its big/small layout: the pane is there now.
    student.Command("where");
    ASSERT_TRUE(student.WaitFor("done where")) << student.Output();
    const auto studentPane = LastNumbers(student.Output(), "pane now at ");
    EXPECT_TRUE(WaitUntil([&] { return AwayShown(studentScreen, studentPane); }, 10s)) << "teacher-away in the one-to-one room";
    studentScreen.SaveScreenshot(folder.Path() / "away.ppm");
    Keep(folder.Path() / "away.ppm", "speaker-away-one-to-one.ppm");
    EXPECT_LT(ListenUntil(studentInstance, false), 50);
    EXPECT_TRUE(teacher->Program().WaitFor(20s));
    teacher = std::make_unique<Runner>(stack, teacherInstance, Lesson(room, true));
    ASSERT_TRUE(teacher->WaitFor("room open")) << teacher->Output();
    teacher->Command("start");
    EXPECT_TRUE(WaitUntil([&] { return TypesFrom(observer, "student@localhost") == std::vector<int>{47, 47}; }, 40s))
        << student.Output();
    EXPECT_TRUE(WaitUntil([&] { return !AwayShown(studentScreen, studentPane) && teacherShown(); }, kPictureBound))
        << "the teacher's picture back at the student: " << seen;
    EXPECT_GT(ListenUntil(studentInstance, true), 2000) << "the teacher's voice back at the student";
    EXPECT_EQ(JournalCalls(stack, enter), entersBefore + 2) << "one enter call per start";
    teacher->Command("leave end");
    EXPECT_TRUE(student.WaitFor("room closed")) << student.Output();
    EXPECT_TRUE(teacher->WaitFor("room closed")) << teacher->Output();
    EXPECT_TRUE(student.Program().WaitFor(20s));
}

// A student whose room opens after the one-to-one start: the replayed 46 makes it play the teacher
// in its courseware view, publish its camera and answer 47.
TEST_F(LiveRoomPeer, LateStudentOfAOneToOneRoomCatchesUp)
{
    const std::string room = "o2";
    TempDir folder("speaker");
    RoomObserver observer(stack, folder.Path() / "room.jsonl");
    ASSERT_TRUE(observer.Join(room, 20s));
    const int entersBefore = JournalCalls(stack, kStudentEnter);
    Runner teacher(stack, teacherInstance, Lesson(room, true));
    ASSERT_TRUE(teacher.WaitFor("room open")) << teacher.Output();
    teacher.Command("start");
    ASSERT_TRUE(WaitUntil([&] { return !TypesFrom(observer, "teacher@localhost").empty(); }, 20s)) << teacher.Output();
    EXPECT_EQ(CommandsFrom(observer, "teacher@localhost").front(), 46);

    Runner student(stack, studentInstance, Lesson(room, false));
    ASSERT_TRUE(student.WaitFor("room open")) << student.Output();
    EXPECT_TRUE(WaitUntil([&] { return TypesFrom(observer, "student@localhost") == std::vector<int>{47}; }, 40s))
        << student.Output();
    const std::string camera = "rtmp://127.0.0.2:" + std::to_string(stack.StreamPort()) + "/lc/" + room + "_student_c1";
    std::map<std::string, std::string> codecs;
    EXPECT_TRUE(WaitUntil([&] { return (codecs = Codecs(camera)).size() == 2; }, 40s)) << student.Output();
    EXPECT_EQ(codecs["video"], "h264");
    XScreen screen(studentInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(screen.Ok());
    const auto area = Numbers(student.Output(), "area at ");
    BarsSeen seen;
    EXPECT_TRUE(WaitUntil([&] { return (seen = CoursewareBars(screen, area)).found; }, kPictureBound))
        << "the teacher in the late student's courseware view: " << seen;
    EXPECT_EQ(JournalCalls(stack, kStudentEnter), entersBefore + 1);

    teacher.Command("leave end");
    EXPECT_TRUE(student.WaitFor("room closed")) << student.Output();
    EXPECT_TRUE(teacher.WaitFor("room closed")) << teacher.Output();
    EXPECT_TRUE(student.Program().WaitFor(20s));
}

namespace {

constexpr std::uint32_t kToolBarColour = 0x293A4C; // the tool bar's strip, RGB(41, 58, 76)
constexpr std::uint32_t kPopupBackColour = 0x283A52; // the volume pop-up's picture
constexpr std::uint32_t kKnobColour = 0x34BAC4;      // the thumb's knob
constexpr std::uint32_t kLitBar = 0x33B105, kUnlitBar = 0xAAB3C2;

// The meter's bars on the screen: how many show lit, -1 when one shows neither colour.
int LitBars(XScreen& screen, const std::array<int, 4>& meter)
{
    int lit = 0;
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t p = screen.Pixel(meter[0] + 4 + 7 * i, meter[1] + 14) & 0xFFFFFF;
        if (p == kLitBar)
            ++lit;
        else if (p != kUnlitBar)
            return -1;
    }
    return lit;
}

} // namespace

namespace {

// The presentation the teacher opens: the courseware tests' three slides (red, green, blue), which
// the office program reads as it is.
std::string Presentation()
{
    const char* source = std::getenv("MELNO_SOURCE_DIR");
    return (std::filesystem::path(source ? source : ".") / "tests/courseware/fixtures/three-slides.fodp").string();
}

// The bytes sent to each player of the stream `name` through streaming host 2, from nginx's access
// log (written as each connection ends).
std::vector<long> PlaysOnHost2(const LessonStack& stack, const std::string& name)
{
    std::ifstream log(stack.AccessLog());
    std::vector<long> out;
    for (std::string line; std::getline(log, line);) {
        const auto at = line.find("] PLAY lc " + name + " \"rtmp://127.0.0.2:");
        if (at == std::string::npos)
            continue;
        std::istringstream rest(line.substr(line.find("\" ", at) + 2));
        long in = 0, sent = 0;
        rest >> in >> sent;
        out.push_back(sent);
    }
    return out;
}

// Sends a "slides" command and returns the runner's answer to it ("slides COUNTER busy 0|1").
std::string Slides(Runner& runner, const std::string& command)
{
    const auto said = [&] {
        std::vector<std::string> lines;
        std::istringstream output(runner.Output());
        for (std::string line; std::getline(output, line);)
            if (line.rfind("slides ", 0) == 0)
                lines.push_back(line);
        return lines;
    };
    const std::size_t before = said().size();
    runner.Command(command);
    std::string answer;
    WaitUntil([&] {
        const auto lines = said();
        if (lines.size() > before)
            answer = lines.back();
        return !answer.empty();
    }, 10s);
    return answer;
}

// How many pixels of the area are near the first slide's red (the stream's encoding blurs it).
int RedPixels(XScreen& screen, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; y += 6)
        for (int x = x0; x < x1; x += 6) {
            const std::uint32_t p = screen.Pixel(x, y) & 0xFFFFFF;
            const int r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
            count += r > 170 && g < 80 && b < 80;
        }
    return count;
}

} // namespace

// A teacher whose settings name a silent microphone (its speakers' monitor, nothing playing): the
// capture runs and publishes, the meter lights no bar.
TEST_F(LiveRoomPeer, MeterStaysDarkOnASilentMicrophone)
{
    const std::string room = "g6";
    Runner teacher(stack, teacherInstance, Lesson(room, true, {"--microphone", "Monitor of melno_null"}));
    ASSERT_TRUE(teacher.WaitFor("room open")) << teacher.Output();
    teacher.Command("start");
    ASSERT_TRUE(teacher.WaitFor("meter at ")) << teacher.Output();
    const auto meter = Numbers(teacher.Output(), "meter at ");
    XScreen screen(teacherInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(screen.Ok());
    const auto start = Numbers(teacher.Output(), "start at ");
    screen.MoveTo(start[0], start[1]);
    const std::string stream = "rtmp://127.0.0.2:" + std::to_string(stack.StreamPort()) + "/lc/" + room + "_teacher_c1";
    EXPECT_TRUE(WaitUntil([&] { return Codecs(stream).count("audio") == 1; }, 30s)) << teacher.Output();
    // Several seconds of blocks: never a bar.
    const auto until = std::chrono::steady_clock::now() + 3s;
    int worst = 0;
    WaitUntil([&] { worst = std::max(worst, LitBars(screen, meter)); return std::chrono::steady_clock::now() > until; }, 5s, 50ms);
    EXPECT_EQ(worst, 0);
    EXPECT_EQ(LitBars(screen, meter), 0) << "the meter's bars show";
    teacher.Command("leave end");
    EXPECT_TRUE(teacher.WaitFor("room closed")) << teacher.Output();
    EXPECT_TRUE(teacher.Program().WaitFor(20s));
}

// The volume controls of a teacher's started room, used with the pointer: the speaker thumb sets
// the volume of the player that plays the student given the floor and stores LoudVol; the
// microphone thumb sets the capture's level (the meter follows) and stores MicVol; a click on the
// bar hides the pop-up; the meter lights on the tone and on no silent source; the room closes while
// the capture runs.
TEST_F(LiveRoomPeer, VolumeControlsOfAStartedRoom)
{
    const std::string room = "g5";
    TempDir folder("volume");
    Runner teacher(stack, teacherInstance, Lesson(room, true, {"--microphone", "melno_mic"}));
    ASSERT_TRUE(teacher.WaitFor("room open")) << teacher.Output();
    Runner student(stack, studentInstance, Lesson(room, false, {"--microphone", "melno_mic"}));
    ASSERT_TRUE(student.WaitFor("room open")) << student.Output();
    teacher.Command("start");
    ASSERT_TRUE(teacher.WaitFor("volume at ") && teacher.WaitFor("meter at ")) << teacher.Output();
    const auto panels = Numbers(teacher.Output(), "volume at ");
    const auto meter = Numbers(teacher.Output(), "meter at ");
    XScreen screen(teacherInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(screen.Ok());
    // A spot of the bar's own strip, left of the speaker panel.
    const int barX = panels[0] - 25, barY = panels[1];
    screen.MoveTo(barX, barY);

    // The meter on the teacher's tone microphone.
    EXPECT_TRUE(WaitUntil([&] { return LitBars(screen, meter) == 5; }, 20s)) << LitBars(screen, meter);

    // The student has the floor: the teacher hears its voice.
    teacher.Command("floor student");
    ASSERT_GT(ListenUntil(teacherInstance, true), 2000) << "the student's voice at the teacher";

    auto volumes = [&](const std::string& expected) {
        const std::size_t before = teacher.Output().size();
        teacher.Command("volumes");
        if (!WaitUntil([&] { return teacher.Output().find("done volumes", before) != std::string::npos; }, 10s))
            return std::string();
        const std::string out = teacher.Output().substr(before);
        const auto at = out.find("volumes ");
        const std::string line = out.substr(at, out.find('\n', at) - at);
        return expected.empty() || line.find(expected) != std::string::npos ? line : std::string();
    };
    auto openPopup = [&](int x, int y, const char* shown) {
        screen.Click(x, y);
        return WaitUntil([&] { return !volumes(shown).empty(); }, 10s);
    };
    // Brings the bar back if it hid itself (the pointer along the area's bottom edge), closes any
    // pop-up with a click on the bar, then opens one with a click on its panel.
    const auto area = Numbers(teacher.Output(), "area at ");
    auto showBar = [&] {
        if ((screen.Pixel(barX, barY) & 0xFFFFFF) != kToolBarColour) {
            for (int i = 0; i < 5; ++i)
                screen.MoveTo(area[0] + 300 + 10 * i, area[3] - 2);
            if (!screen.WaitForPixel(barX, barY, kToolBarColour))
                return false;
        }
        screen.MoveTo(barX, barY);
        return true;
    };
    auto reopenPopup = [&](int x, int y, const char* shown) {
        if (!showBar())
            return false;
        screen.Click(barX, barY);
        if (!WaitUntil([&] { return !volumes("popups 0 0").empty(); }, 10s))
            return false;
        return openPopup(x, y, shown);
    };
    // Presses the thumb and drags it by `distance` pixels (negative: up) in steps.
    auto drag = [&](int distance) {
        const auto thumb = LastNumbers(teacher.Output(), "thumb ");
        // A hand presses what shows: the knob first.
        EXPECT_TRUE(screen.WaitForPixel(thumb[0], thumb[1], kKnobColour)) << thumb[0] << " " << thumb[1];
        screen.MoveTo(thumb[0], thumb[1]);
        screen.Press(thumb[0], thumb[1]);
        for (int i = 1; i <= 12; ++i)
            screen.MoveTo(thumb[0], thumb[1] + distance * i / 12);
        screen.Release();
        // The pointer left the bar for the pop-up: the bar hides itself 2 seconds later.
        WaitUntil([&] { return (screen.Pixel(barX, barY) & 0xFFFFFF) != kToolBarColour; }, 10s);
    };
    // The speaker pop-up: the back's picture shows around the thumb.
    ASSERT_TRUE(openPopup(panels[0], panels[1], "popups 1 0")) << teacher.Output();
    auto thumb = LastNumbers(teacher.Output(), "thumb ");
    EXPECT_TRUE(screen.WaitForPixel(thumb[0], thumb[1], kKnobColour));
    // The knob and the back are painted apart: a loaded X server can show one a moment first.
    EXPECT_TRUE(screen.WaitForPixel(thumb[0] - 21, thumb[1], kPopupBackColour)) << std::hex << screen.Pixel(thumb[0] - 21, thumb[1]);
    EXPECT_TRUE(screen.WaitForPixel(thumb[0] + 20, thumb[1], kPopupBackColour)) << std::hex << screen.Pixel(thumb[0] + 20, thumb[1]);
    screen.SaveScreenshot(folder.Path() / "popup.ppm");
    Keep(folder.Path() / "popup.ppm", "volume-popup.ppm");
    // A click elsewhere on the bar hides it.
    screen.Click(barX, barY);
    EXPECT_TRUE(WaitUntil([&] { return !volumes("popups 0 0").empty(); }, 10s)) << teacher.Output();
    EXPECT_TRUE(WaitUntil([&] { return (screen.Pixel(thumb[0] - 21, thumb[1]) & 0xFFFFFF) != kPopupBackColour; }, 10s));

    // The speaker thumb to the bottom: the player that plays the student goes silent, LoudVol 0.
    ASSERT_TRUE(openPopup(panels[0], panels[1], "popups 1 0")) << teacher.Output();
    drag(200);
    EXPECT_TRUE(WaitUntil([&] { return !volumes("loud 0 ").empty(); }, 10s)) << teacher.Output();
    EXPECT_LT(ListenUntil(teacherInstance, false), 50) << "the player still plays aloud";
    // And back to the top: heard again, LoudVol 100.
    ASSERT_TRUE(reopenPopup(panels[0], panels[1], "popups 1 0")) << teacher.Output();
    drag(-200);
    EXPECT_TRUE(WaitUntil([&] { return !volumes("loud 100 ").empty(); }, 10s)) << teacher.Output();
    EXPECT_GT(ListenUntil(teacherInstance, true), 2000);

    // The microphone thumb to the bottom: the capture's level 0, no bar lit, MicVol 0.
    ASSERT_TRUE(reopenPopup(panels[2], panels[3], "popups 0 1")) << teacher.Output();
    drag(200);
    EXPECT_TRUE(WaitUntil([&] { return !volumes("mic 0 ").empty(); }, 10s)) << teacher.Output();
    ASSERT_TRUE(showBar());
    EXPECT_TRUE(WaitUntil([&] { return LitBars(screen, meter) == 0; }, 20s)) << LitBars(screen, meter);
    EXPECT_FALSE(volumes("level 0 ").empty());
    // Up again: every bar lit, MicVol 100 (what the other rooms of this teacher start with).
    ASSERT_TRUE(reopenPopup(panels[2], panels[3], "popups 0 1")) << teacher.Output();
    drag(-200);
    EXPECT_TRUE(WaitUntil([&] { return !volumes("mic 100 ").empty(); }, 10s)) << teacher.Output();
    ASSERT_TRUE(showBar());
    EXPECT_TRUE(WaitUntil([&] { return LitBars(screen, meter) == 5; }, 20s)) << LitBars(screen, meter);

    // The room closes while the capture still runs (the sanitizer build sees any call into the
    // destroyed meter); the stored volumes stay.
    teacher.Command("leave end");
    EXPECT_TRUE(teacher.WaitFor("room closed")) << teacher.Output();
    EXPECT_TRUE(teacher.Program().WaitFor(20s));
    EXPECT_EQ(teacher.Program().ExitCode(), 0) << teacher.Output();
    EXPECT_TRUE(student.WaitFor("room closed")) << student.Output();
    EXPECT_TRUE(student.Program().WaitFor(20s));
}

// A one-to-one room where the teacher opens a presentation during the class: "1/3" shows and pages,
// the display area is published in place of the camera with 48, the student shows it in its
// courseware view, stops its camera and answers 50, and the teacher plays the student's voice.
// A teacher who opened the presentation before the start sends 49 instead of 46.
TEST_F(LiveRoomPeer, OneToOneRoomShowsAPresentationOpenedDuringTheClass)
{
    const std::string room = "o3";
    TempDir folder("slides");
    RoomObserver observer(stack, folder.Path() / "room.jsonl");
    ASSERT_TRUE(observer.Join(room, 20s));
    const std::string studentStream = room + "_student_c1";
    const std::size_t playsBefore = PlaysOnHost2(stack, studentStream).size();
    Runner student(stack, studentInstance, Lesson(room, false));
    ASSERT_TRUE(student.WaitFor("room open")) << student.Output();
    Runner teacher(stack, teacherInstance, Lesson(room, true));
    ASSERT_TRUE(teacher.WaitFor("room open")) << teacher.Output();
    teacher.Command("start");
    ASSERT_TRUE(WaitUntil([&] { return TypesFrom(observer, "student@localhost") == std::vector<int>{47}; }, 40s))
        << student.Output();

    teacher.Command("present " + Presentation());
    ASSERT_TRUE(teacher.WaitFor("file dialog")) << teacher.Output();
    ASSERT_TRUE(WaitUntil([&] { return Slides(teacher, "slides") == "slides 1/3 busy 0"; }, 120s)) << teacher.Output();
    EXPECT_EQ(Slides(teacher, "slides next"), "slides 2/3 busy 0");
    EXPECT_EQ(Slides(teacher, "slides previous"), "slides 1/3 busy 0");

    // 48 from the teacher, the student's 50 in answer; nothing else from the student.
    EXPECT_TRUE(WaitUntil([&] {
        return CommandsFrom(observer, "teacher@localhost") == std::vector<int>{46, 48};
    }, 20s)) << testing::PrintToString(observer.Lines());
    EXPECT_TRUE(WaitUntil([&] { return TypesFrom(observer, "student@localhost") == std::vector<int>{47, 50}; }, 30s))
        << student.Output();

    // The student's courseware view, right of its media pane, shows the teacher's display area with
    // the red first slide.
    XScreen screen(studentInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(screen.Ok());
    const auto pane = Numbers(student.Output(), "pane at ");
    const int width = pane[2] - pane[0];
    ASSERT_GT(width, 100) << student.Output();
    EXPECT_TRUE(WaitUntil([&] { return RedPixels(screen, pane[2], pane[1], pane[2] + width, pane[3]) > 100; }, kPictureBound))
        << "the slide in the student's courseware view";
    screen.SaveScreenshot(folder.Path() / "student-slides.ppm");
    Keep(folder.Path() / "student-slides.ppm", "slides-student-one-to-one.ppm");

    // The end closes the teacher's player of the student's stream: nginx logs its play then.
    teacher.Command("leave end");
    EXPECT_TRUE(student.WaitFor("room closed")) << student.Output();
    EXPECT_TRUE(teacher.WaitFor("room closed")) << teacher.Output();
    EXPECT_TRUE(teacher.Program().WaitFor(20s));
    EXPECT_TRUE(student.Program().WaitFor(20s));
    // The teacher played the student's stream twice: the camera in its courseware view, then the
    // voice after 50.
    EXPECT_TRUE(WaitUntil([&] { return PlaysOnHost2(stack, studentStream).size() >= playsBefore + 2; }, 10s))
        << RunCommand({"cat", stack.AccessLog().string()}, 5s).output;

    // Opened before the start: 49, answered with 50.
    const std::string room2 = "o4";
    RoomObserver second(stack, folder.Path() / "room2.jsonl");
    ASSERT_TRUE(second.Join(room2, 20s));
    Runner student2(stack, studentInstance, Lesson(room2, false));
    ASSERT_TRUE(student2.WaitFor("room open")) << student2.Output();
    Runner teacher2(stack, teacherInstance, Lesson(room2, true));
    ASSERT_TRUE(teacher2.WaitFor("room open")) << teacher2.Output();
    teacher2.Command("present " + Presentation());
    ASSERT_TRUE(WaitUntil([&] { return Slides(teacher2, "slides") == "slides 1/3 busy 0"; }, 120s)) << teacher2.Output();
    teacher2.Command("start");
    EXPECT_TRUE(WaitUntil([&] { return TypesFrom(second, "student@localhost") == std::vector<int>{50}; }, 40s))
        << student2.Output();
    EXPECT_EQ(CommandsFrom(second, "teacher@localhost"), std::vector<int>{49});
    const auto pane2 = Numbers(student2.Output(), "pane at ");
    EXPECT_TRUE(WaitUntil([&] { return RedPixels(screen, pane2[2], pane2[1], pane2[2] + (pane2[2] - pane2[0]), pane2[3]) > 100; }, kPictureBound))
        << "the slide in the student's courseware view after 49";
    teacher2.Command("leave end");
    EXPECT_TRUE(student2.WaitFor("room closed")) << student2.Output();
    EXPECT_TRUE(teacher2.WaitFor("room closed")) << teacher2.Output();
    EXPECT_TRUE(teacher2.Program().WaitFor(20s));
    EXPECT_TRUE(student2.Program().WaitFor(20s));
}

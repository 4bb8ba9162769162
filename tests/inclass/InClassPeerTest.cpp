// A teacher and two students, each a process running the program's XMPP client and in-class layer,
// in one lesson room on a private prosody.
#include "im/xmpp/MessageBody.h"
#include "tests/support/Stack.h"
#include "tests/xmpp/BarePeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace melno::test;

class Participant {
public:
    Participant(const Prosody& prosody, const TempDir& dir, const std::string& user, int role)
        : m_commands((dir.Path() / (user + ".commands")).string())
    {
        mkfifo(m_commands.c_str(), 0600);
        // Read-write so that opening never waits for the reader; the peer reads the other end.
        m_fd = open(m_commands.c_str(), O_RDWR | O_CLOEXEC);
        std::string peer = std::string(std::getenv("MELNO_BINARY_DIR")) + "/bin/inclass_peer";
        m_process = std::make_unique<Process>(std::vector<std::string> {
            peer, "port=" + std::to_string(prosody.Port()), "domain=" + prosody.Domain(), "user=" + user, "password=" + prosody.Password(user), "ca=" + prosody.CaFile().string(),
            "role=" + std::to_string(role), "lecturer=t1", "room=lesson1", "commands=" + m_commands,
            "conference=" + prosody.MucDomain() });
    }
    ~Participant()
    {
        Send("quit");
        if (m_process->WaitFor(10s))
            EXPECT_EQ(m_process->ExitCode(), 0) << Output();
        else
            ADD_FAILURE() << "the participant did not quit: " << Output();
        close(m_fd);
    }

    void Send(const std::string& command)
    {
        std::string line = command + "\n";
        ASSERT_EQ(write(m_fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // Runs a command and waits for the peer to report it done.
    void Do(const std::string& command)
    {
        Send(command);
        ASSERT_TRUE(Saw("done " + command)) << Output();
    }
    bool Saw(const std::string& line, std::chrono::milliseconds bound = 15s) const
    {
        return WaitUntil([&] { return Output().find(line + "\n") != std::string::npos; }, bound);
    }
    std::string Output() const { return m_process->Output(); }
    // The lines that start with prefix, in order.
    std::vector<std::string> Lines(const std::string& prefix = "") const
    {
        std::vector<std::string> lines;
        std::istringstream output(Output());
        std::string line;
        while (std::getline(output, line)) {
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }
    void Join()
    {
        ASSERT_TRUE(Saw("ready")) << Output();
        Send("join");
        ASSERT_TRUE(Saw("joined")) << Output();
    }

private:
    std::string m_commands;
    int m_fd = -1;
    std::unique_ptr<Process> m_process;
};

std::vector<XmppUser> Users()
{
    return { { "t1", "teacher-secret" }, { "s1", "student-one" }, { "s2", "student-two" } };
}

// The lecturer t1 and the student s1 on a prosody of their own, each in the lesson room once Join
// has returned.
struct TeacherAndStudent {
    explicit TeacherAndStudent(const std::string& folder)
        : dir(folder)
    {
    }
    void Join()
    {
        ASSERT_NO_FATAL_FAILURE(teacher.Join());
        ASSERT_NO_FATAL_FAILURE(student.Join());
    }

    Prosody prosody { ProsodyOptions { .users = Users() } };
    TempDir dir;
    Participant teacher { prosody, dir, "t1", 1 };
    Participant student { prosody, dir, "s1", 0 };
};

TEST(InClassPeers, TeacherAndStudentsExchangeControlAndALateJoinerGetsTheRoomState)
{
    TeacherAndStudent lesson("inclass");
    ASSERT_NO_FATAL_FAILURE(lesson.Join());
    Participant& teacher = lesson.teacher;
    Participant& first = lesson.student;

    // Speaker control and the floor from the teacher reach the student.
    ASSERT_NO_FATAL_FAILURE(teacher.Do("speaker 35"));
    ASSERT_TRUE(first.Saw("recv 35 t1 UserID=t1")) << first.Output();
    teacher.Do("floor s1");
    ASSERT_TRUE(first.Saw("recv 42 t1 UserID=s1")) << first.Output();

    // The student raises his own hand; the teacher's chat panel is told.
    first.Do("hand");
    ASSERT_TRUE(teacher.Saw("recv 39 s1 StudentJid=s1")) << teacher.Output();
    ASSERT_TRUE(teacher.Saw("post 6027")) << teacher.Output();

    // Forged teacher commands from the student reach nobody; his own lowered hand still does.
    first.Do("speaker 35");
    first.Do("metronome close");
    first.Do("clear");
    first.Do("lower");
    ASSERT_TRUE(teacher.Saw("recv 40 s1 StudentJid=s1")) << teacher.Output();
    for (const std::string& line : teacher.Lines("recv "))
        EXPECT_EQ(line.find(" s1 ") == std::string::npos, line.rfind("recv 39", 0) != 0 && line.rfind("recv 40", 0) != 0)
            << line;
    EXPECT_EQ(teacher.Output().find("post 6032"), std::string::npos);

    // The metronome reaches the student's tool bar; the teacher's own echo does not reach his.
    teacher.Do("metronome tempo 96");
    teacher.Do("metronome beat 3 4");
    teacher.Do("metronome open");
    ASSERT_TRUE(first.Saw("metronome MessageCode=5000")) << first.Output();
    EXPECT_EQ(first.Lines("metronome "),
              (std::vector<std::string> { "metronome MessageCode=5003", "metronome MessageCode=5002",
                                          "metronome MessageCode=5000" }));
    EXPECT_TRUE(teacher.Lines("metronome ").empty()) << teacher.Output();

    // A student who joins now gets the last speaker message, then tempo, beat and open.
    const std::size_t firstBefore = first.Lines("recv ").size();
    Participant late(lesson.prosody, lesson.dir, "s2", 0);
    ASSERT_NO_FATAL_FAILURE(late.Join());
    ASSERT_TRUE(late.Saw("metronome MessageCode=5000")) << late.Output();
    std::vector<std::string> replay = late.Lines("recv ");
    replay.resize(std::min<std::size_t>(replay.size(), 4));
    EXPECT_EQ(replay,
              (std::vector<std::string> { "recv 35 t1 UserID=t1", "recv 34 t1 MessageCode=5003",
                                          "recv 34 t1 MessageCode=5002", "recv 34 t1 MessageCode=5000" }))
        << late.Output();

    // The room state was for s2 only: the first student replayed nothing of it.
    teacher.Do("speaker 36");
    ASSERT_TRUE(first.Saw("recv 36 t1 UserID=t1")) << first.Output();
    EXPECT_EQ(first.Lines("recv ").size(), firstBefore + 1) << first.Output();
    // The room state went to the late student once.
    ASSERT_TRUE(late.Saw("recv 36 t1 UserID=t1")) << late.Output();
    EXPECT_EQ(late.Lines("recv 35 ").size(), 1u) << late.Output();

    // The teacher plays the address a student sends in 47 and 50 as that student: the student's
    // own stream passes, another participant's is refused like a forged message.
    first.Do("speaker-with 47 s2");
    first.Do("speaker-with 50 t1");
    first.Do("speaker 47");
    first.Do("speaker 50");
    ASSERT_TRUE(teacher.Saw("recv 50 s1 UserID=s1")) << teacher.Output();
    EXPECT_EQ(teacher.Lines("recv 47 "), (std::vector<std::string> { "recv 47 s1 UserID=s1" })) << teacher.Output();
    EXPECT_EQ(teacher.Lines("recv 50 "), (std::vector<std::string> { "recv 50 s1 UserID=s1" })) << teacher.Output();
}

// Teacher and student are also both in another room (a course's chat room a page entered): the
// lecturer's commands sent there reach no handler of the lesson; the lesson's room still works.
TEST(InClassPeers, CommandsSentInAnotherRoomDoNotActOnTheLesson)
{
    TeacherAndStudent lesson("inclass-rooms");
    ASSERT_NO_FATAL_FAILURE(lesson.Join());
    Participant& teacher = lesson.teacher;
    Participant& student = lesson.student;
    for (Participant* participant : { &teacher, &student }) {
        participant->Do("use lesson2");
        participant->Send("join");
        ASSERT_TRUE(WaitUntil([&] { return participant->Lines("joined").size() == 2; }, 15s)) << participant->Output();
    }
    teacher.Do("metronome open");
    teacher.Do("clear");
    teacher.Do("speaker 35");
    teacher.Do("use lesson1");
    teacher.Do("speaker 36");
    // The room relays the teacher's messages in order: the 36 comes after the three.
    ASSERT_TRUE(student.Saw("recv 36 t1 UserID=t1")) << student.Output();
    EXPECT_EQ(student.Lines("recv "), (std::vector<std::string> { "recv 36 t1 UserID=t1" })) << student.Output();
    EXPECT_TRUE(student.Lines("metronome ").empty()) << student.Output();
    EXPECT_TRUE(student.Lines("post ").empty()) << student.Output();
}

// A group room's floor: a third student's notice that it falls silent and its end of a floor it does
// not have leave the floor's voice playing at everyone and the floor student publishing; his notices
// naming others reach nobody. The floor student's own end and the lecturer's end do close it.
// The floor's side of each participant is the test program's mirror of the media pane around the
// rule (PrintingFloor): what is checked here is what crosses the server and the rule applied to the
// real senders. The pane's own steps, a student's publishing that stops only on its own end or the
// lecturer's among them (another's end naming him never passes the sender policy here), are covered
// by the step table of melno_classroom_speaker_test.
TEST(InClassPeers, OnlyTheFloorStudentOrTheLecturerEndsTheFloor)
{
    Prosody prosody(ProsodyOptions { .users = { { "t1", "teacher-secret" }, { "s1", "student-one" },
                                                { "s2", "student-two" }, { "s3", "student-three" } } });
    TempDir dir("inclass");
    Participant teacher(prosody, dir, "t1", 1);
    Participant floor(prosody, dir, "s1", 0);
    Participant other(prosody, dir, "s2", 0);
    Participant third(prosody, dir, "s3", 0);
    for (Participant* participant : { &teacher, &floor, &other, &third })
        ASSERT_NO_FATAL_FAILURE(participant->Join());
    const std::vector<Participant*> listeners { &teacher, &other, &third };

    teacher.Do("floor s1");
    ASSERT_TRUE(floor.Saw("publishing")) << floor.Output();
    for (Participant* participant : listeners)
        ASSERT_TRUE(participant->Saw("voice s1")) << participant->Output();

    third.Do("silent");
    third.Do(R"(raw 37 {"MMType":37,"RoomID":"lesson1","UserID":"s1","UType":"0","SpeakUrl":""})");
    third.Do(R"(raw 37 {"MMType":37,"RoomID":"lesson1","UserID":"t1","UType":"0","SpeakUrl":""})");
    third.Do("end-floor s3");
    third.Do("end-floor s1");
    // Anyone may send a 38: once it arrived, everything the third student sent before it was handled.
    third.Do("raw 38 third-done");
    for (Participant* participant : { &teacher, &floor, &other }) {
        ASSERT_TRUE(participant->Saw("recv 38 s3 -")) << participant->Output();
        EXPECT_EQ(participant->Lines("recv 37 "), (std::vector<std::string> { "recv 37 s3 UserID=s3" }))
            << participant->Output();
        EXPECT_EQ(participant->Lines("recv 43 "), (std::vector<std::string> { "recv 43 s3 UserID=s3" }))
            << participant->Output();
        EXPECT_TRUE(participant->Lines("voice closed").empty()) << participant->Output();
        EXPECT_TRUE(participant->Lines("publishing stopped").empty()) << participant->Output();
    }

    // The floor student's own notice and end.
    floor.Do("silent");
    floor.Do("end-floor s1");
    ASSERT_TRUE(floor.Saw("publishing stopped")) << floor.Output();
    for (Participant* participant : listeners) {
        ASSERT_TRUE(participant->Saw("voice closed")) << participant->Output();
        EXPECT_EQ(participant->Lines("recv 37 s1 "), (std::vector<std::string> { "recv 37 s1 UserID=s1" }));
    }

    // The lecturer's end when the class ends, for the next floor.
    teacher.Do("floor s2");
    ASSERT_TRUE(other.Saw("publishing")) << other.Output();
    teacher.Do("speaker 43 s2");
    ASSERT_TRUE(other.Saw("publishing stopped")) << other.Output();
    // s1 had the floor before and closed no voice of its own.
    for (auto [participant, closes] : { std::pair { &teacher, 2u }, std::pair { &floor, 1u }, std::pair { &third, 2u } })
        ASSERT_TRUE(WaitUntil([&] { return participant->Lines("voice closed").size() == closes; }, 15s))
            << participant->Output();
}

// An outsider in the room hides teacher actions inside messages anyone may send, and somebody
// with the lecturer's user name on another host of the server sends teacher commands: nobody obeys.
TEST(InClassPeers, HiddenActionsAndTheLecturersNameOnAnotherDomainAreRefused)
{
    Prosody prosody(ProsodyOptions { .users = { { "t1", "teacher-secret" }, { "s1", "student-one" }, { "x1", "outsider" } },
                                     .extraHost = "other.localhost" });
    TempDir dir("inclass");
    Participant teacher(prosody, dir, "t1", 1);
    Participant student(prosody, dir, "s1", 0);
    Participant outsider(prosody, dir, "x1", 0);
    for (Participant* participant : { &teacher, &student, &outsider })
        ASSERT_NO_FATAL_FAILURE(participant->Join());
    BarePeer foreign({ .port = prosody.Port(), .domain = "other.localhost", .user = "t1",
                       .password = prosody.Password("t1"), .caFile = prosody.CaFile().string(), .nick = "teacher",
                       .conference = prosody.MucDomain() });
    ASSERT_TRUE(foreign.Connect(15s));
    ASSERT_TRUE(foreign.Join("lesson1", 15s));

    student.Do("hand");
    ASSERT_TRUE(teacher.Saw("recv 39 s1 StudentJid=s1")) << teacher.Output();

    outsider.Do(R"(raw 37 {"MMType":41,"RoomID":"lesson1","StudentJid":"all"})");
    outsider.Do(R"(raw 39 {"MMType":41,"RoomID":"lesson1","StudentJid":"x1"})");
    outsider.Do(R"(raw 37 {"MMType":39,"RoomID":"lesson1","StudentJid":"t1"})");
    outsider.Do(R"(raw 37 {"MMType":37,"MType":"TEACHER_END_SPEAKER","RoomID":"lesson1"})");
    foreign.SendToRoom(WriteMessageBody(R"({"MMType":52,"MType":"TEACHER_PAUSE_SPEAKER","RoomID":"lesson1","UserID":"t1"})", 52));
    foreign.SendToRoom(WriteMessageBody(R"({"MMType":41,"RoomID":"lesson1","StudentJid":"all"})", 41));
    foreign.SendToRoom(WriteMessageBody("", 45));
    // Each sender's last message, which anyone may send, comes after the others: once it arrived,
    // everything before it was handled.
    outsider.Do("raw 38 outsider-done");
    foreign.SendToRoom(WriteMessageBody("foreign-done", 38));
    for (Participant* participant : { &teacher, &student }) {
        ASSERT_TRUE(participant->Saw("recv 38 x1 -")) << participant->Output();
        ASSERT_TRUE(participant->Saw("recv 38 t1 -")) << participant->Output();
    }

    for (Participant* participant : { &teacher, &student }) {
        EXPECT_EQ(participant->Output().find("post 6032"), std::string::npos) << participant->Output();
        for (const std::string& line : participant->Lines("recv "))
            EXPECT_TRUE(line == "recv 38 x1 -" || line == "recv 38 t1 -" || line.rfind("recv 39 s1", 0) == 0) << line;
        participant->Do("members");
        EXPECT_TRUE(participant->Saw("members s1@localhost=1 t1@localhost=0 t1@other.localhost=0 x1@localhost=0"))
            << participant->Output();
    }
}

} // namespace

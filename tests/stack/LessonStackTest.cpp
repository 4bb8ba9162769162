// The local lesson stack (tools/stack/lesson.sh) checked with tools that share no code with the
// program: XMPP logins and rosters over TLS, publishing and playing on the two streaming hosts,
// every web host reply, uploads, the recorded lesson, and each instance's keyring and microphone.
#include "tests/support/Stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>

using namespace melno::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Builds the path of a helper script under tests/stack in the source tree named by
// MELNO_SOURCE_DIR.
std::string Script(const std::string& name) {
  return std::string(std::getenv("MELNO_SOURCE_DIR")) + "/tests/stack/" + name;
}

// Shared by every test of the suite. They stay null until SetUpTestSuite has built them, and SetUp
// checks all three.
LessonStack* s_stack = nullptr;
Instance* s_teacher = nullptr;
Instance* s_student = nullptr;
// Two different tones, so the microphone test can tell which instance's audio it captured.
constexpr int kTeacherTone = 440;
constexpr int kStudentTone = 660;

class LessonStackTest : public ::testing::Test {
protected:
  // A throwing constructor is reported as a failure. FAIL returns from this function and leaves
  // the later pointers null, so each test then stops in SetUp with "the stack did not start".
  static void SetUpTestSuite() {
    try {
      s_stack = new LessonStack;
      s_teacher = new Instance(*s_stack, "teacher", {.toneHz = kTeacherTone});
      s_student = new Instance(*s_stack, "student", {.toneHz = kStudentTone});
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
  }
  // The instances are deleted before the stack that they were built from. Deleting a null pointer
  // does nothing, so a half-finished setup also tears down.
  static void TearDownTestSuite() {
    delete s_student;
    delete s_teacher;
    delete s_stack;
    s_student = s_teacher = nullptr;
    s_stack = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(s_stack && s_teacher && s_student) << "the stack did not start"; }

  // -sS hides the progress output but keeps errors. --max-time 20 ends curl before RunCommand's 30
  // s bound. --path-as-is sends ".." and "%2e%2e" unresolved, so the traversal cases reach the
  // server as written.
  static CommandResult Curl(std::vector<std::string> arguments) {
    std::vector<std::string> argv{"curl", "-sS", "--max-time", "20", "--path-as-is"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunCommand(argv, 30s);
  }
  // "<status> <body>" of one request.
  static std::string Reply(const std::string& method, const std::string& url) {
    // -w appends " <code>", so the last space separates the body from the status code and the
    // halves are swapped. For example, "OK 200" becomes "200 OK", and an empty body " 200" becomes
    // "200 ". If there is no space at all, curl's output is returned as it is.
    auto result = Curl({"-X", method, "-w", " %{http_code}", url});
    auto space = result.output.rfind(' ');
    if (space == std::string::npos) return result.output;
    return result.output.substr(space + 1) + " " + result.output.substr(0, space);
  }
};

TEST_F(LessonStackTest, AccountsLogInOverTlsAgainstTheCaAndTeacherAndStudentAreContacts) {
  struct Case {
    std::string account;
    std::vector<std::string> contacts;
  };
  const Case cases[] = {
      {"teacher", {"student@localhost both"}},
      {"student", {"teacher@localhost both"}},
      {"observer", {}},
  };
  // Accounts() must list exactly these three names, in this order.
  ASSERT_EQ(s_stack->Accounts(), (std::vector<std::string>{"teacher", "student", "observer"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    // Each password is 24 lower-case hex digits.
    EXPECT_THAT(s_stack->Password(c.account), ::testing::MatchesRegex("[0-9a-f]{24}"));
    // The script takes the port, domain, account, password and CA file. It prints each step it
    // passed and then one "contact <jid> <subscription>" line for each roster entry.
    auto result = RunCommand({"/usr/bin/python3", Script("xmpp_login.py"), std::to_string(s_stack->XmppPort()),
                              s_stack->Domain(), c.account, s_stack->Password(c.account),
                              s_stack->CaFile().string()},
                             30s);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The steps must appear in this order: TLS, then authentication, binding and the conference
    // service.
    EXPECT_THAT(result.output, HasSubstr("tls\nauthenticated\nbound\nmuc\n"));
    std::vector<std::string> contacts;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
      // rfind at position 0 is a starts-with test, and substr(8) drops the eight characters of
      // "contact ".
      if (line.rfind("contact ", 0) == 0) contacts.push_back(line.substr(8));
    }
    // The teacher and the student see each other with a "both" subscription, and the observer's
    // roster is empty.
    EXPECT_EQ(contacts, c.contacts);
  }
  // A password of another account is refused.
  auto wrong = RunCommand({"/usr/bin/python3", Script("xmpp_login.py"), std::to_string(s_stack->XmppPort()),
                           s_stack->Domain(), "teacher", s_stack->Password("student"), s_stack->CaFile().string()},
                          30s);
  // Logging in as teacher with the student's password must fail and report "login refused".
  EXPECT_NE(wrong.exitCode, 0);
  EXPECT_THAT(wrong.output, HasSubstr("login refused"));
}

TEST_F(LessonStackTest, PublishedOnHostOneIsPlayedFromHostTwoAndBothAreLogged) {
  const std::string port = std::to_string(s_stack->StreamPort());
  const std::string stream = "lesson-group_teacher_101";
  // The stream is published to 127.0.0.1. -re paces the 8-second input at real time, so the stream
  // is still live while ffprobe plays it. -g 15 at 15 fps gives a keyframe every second.
  Process publisher({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                     "testsrc2=size=320x240:rate=15:duration=8", "-f", "lavfi", "-i", "sine=frequency=440:duration=8",
                     "-c:v", "libx264", "-preset", "ultrafast", "-g", "15", "-c:a", "aac", "-f", "flv",
                     "rtmp://127.0.0.1:" + port + "/lc/" + stream});
  auto probe = RunCommand({"ffprobe", "-v", "error", "-rw_timeout", "15000000", "-show_entries",
                           "stream=codec_name", "-of", "csv=p=0", "rtmp://127.0.0.2:" + port + "/lc/" + stream},
                          30s);
  ASSERT_EQ(probe.exitCode, 0) << probe.output;
  EXPECT_THAT(probe.output, HasSubstr("h264"));
  EXPECT_THAT(probe.output, HasSubstr("aac"));
  // The publisher ends by itself after its 8 s of input, so a clean exit means the whole stream
  // was sent.
  ASSERT_TRUE(publisher.WaitFor(30s)) << "the publisher did not end";
  EXPECT_EQ(publisher.ExitCode(), 0) << publisher.Output();

  // A line per ended session: the publisher's on host 1, the player's on host 2.
  const std::string published = "PUBLISH lc " + stream + " \"rtmp://127.0.0.1:" + port + "/lc\"";
  const std::string played = "PLAY lc " + stream + " \"rtmp://127.0.0.2:" + port + "/lc\"";
  // These lines are written only when a session ends, so the log is polled for up to 10 s.
  EXPECT_TRUE(WaitUntil(
      [&] {
        auto log = ReadTextFile(s_stack->AccessLog());
        return log.find(published) != std::string::npos && log.find(played) != std::string::npos;
      },
      10s))
      << ReadTextFile(s_stack->AccessLog());
}

TEST_F(LessonStackTest, TheWebHostAnswersEveryCallAsTheClientExpects) {
  const std::string web = s_stack->WebOrigin("teacher");
  const std::string sso = s_stack->SignOnOrigin("teacher");
  struct Case {
    std::string method;
    std::string url;
    std::string reply; // "<status>" or "<status> <body>"
  };
  const Case cases[] = {
      {"POST", web + "/ds/cm/teachingjournal/lecturerenterclass.do?lecturerId=teacher&courseId=101", "200 OK"},
      {"POST", web + "/ds/cm/teachingjournal/lecturerleaveclass.do?courseCategory=o&scheduleId=201", "200 OK"},
      {"POST", web + "/ds/cm/learningjournal/studententerclass.do?scheduleId=201", "200 OK"},
      {"POST", web + "/ds/cm/learningjournal/studentleaveclass.do?lessonId=201", "200 OK"},
      {"POST", web + "/ds/ds/uploading/uploadSuccess.do?category=LS&relativeId=1&uuid=u1", "200 SUCCESS"},
      {"POST", web + "/ds/ds/uploading/uploadfailed.do?category=LS&relativeId=1&uuid=u1", "200 SUCCESS"},
      {"POST", web + "/ds/ds/uploading/cancelUpload.do?category=LS&relativeId=1&uuid=u1", "200 SUCCESS"},
      {"POST", web + "/ds/mp/usercollectopern/add.do?opernId=1", "200 Y"},
      {"POST", web + "/ds/mp/usercollectopern/remove.do?opernId=1", "200 Y"},
      {"POST", web + "/ds/mp/musicpaperpraise/add.do?opernId=1", "200 Y"},
      {"GET", web + "/ds/mp/musicpaperpraise/remove.do?opernId=1", "200 Y"},
      {"GET", web + "/ds/ds/index/index.do", "200"},
      {"GET", web + "/ds/im/im/livechat.do", "200"},
      {"GET", web + "/ds/mp/musicpaper/search4client.do", "200"},
      {"GET", web + "/ds/ds/uploading/searchbyuploading.do", "200"},
      {"GET", web + "/ds/ds/setting/basesetting.do", "200"},
      {"GET", web + "/ds/ds/search/index.do", "200"},
      {"GET", sso + "/sso/login?app=ds&service=" + web + "/j_spring_cas_security_check", "200"},
      {"GET", web + "/j_spring_cas_security_check", "302"},
      {"GET", web + "/scores/score_1.png", "200"},
      // Each page on its own origin only, and nothing outside the pages and media.
      {"GET", web + "/sso/login", "404"},
      {"GET", sso + "/ds/ds/index/index.do", "404"},
      {"GET", web + "/lessons/../webhost.json", "404"},
      {"GET", web + "/lessons/%2e%2e/webhost.json", "404"},
      {"GET", web + "/pages/../../accounts.json", "404"},
      {"GET", web + "/pages/webhost.py", "404"},
  };
  // A three-character expectation checks only the status, because Reply puts the status first and
  // page bodies vary. Longer expectations compare status and body exactly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.url);
    std::string reply = Reply(c.method, c.url);
    if (c.reply.size() == 3)
      EXPECT_EQ(reply.substr(0, 3), c.reply);
    else
      EXPECT_EQ(reply, c.reply);
  }
}

TEST_F(LessonStackTest, AnAccountsPasswordIsServedOnlyByItsOwnOrigins) {
  // Each account's password must come from both of its own origins and never from the other
  // account's.
  for (const std::string account : {"teacher", "student"}) {
    const std::string other = account == "teacher" ? "student" : "teacher";
    for (const auto& origin : {s_stack->WebOrigin(account), s_stack->SignOnOrigin(account)}) {
      SCOPED_TRACE(account + " at " + origin);
      auto result = Curl({origin + "/lesson/account.json"});
      ASSERT_EQ(result.exitCode, 0) << result.output;
      EXPECT_THAT(result.output, HasSubstr("\"username\": \"" + account + "\""));
      EXPECT_THAT(result.output, HasSubstr(s_stack->Password(account)));
      EXPECT_THAT(result.output, Not(HasSubstr(s_stack->Password(other))));
    }
  }
  // No password in what the web host records.
  std::string requests = ReadTextFile(s_stack->Dir() / "web" / "requests.jsonl");
  for (const auto& account : s_stack->Accounts()) EXPECT_THAT(requests, Not(HasSubstr(s_stack->Password(account))));
}

TEST_F(LessonStackTest, AnUploadLandsUnderItsUuidAndNamesThatLeaveTheFolderAreRefused) {
  const std::string web = s_stack->WebOrigin("teacher");
  TempDir files("upload");
  // The content carries control bytes, CR LF and a line shaped like a multipart boundary, to show
  // that the upload is stored byte for byte.
  const std::string content = "slice \x01\x02 bytes\r\n--not-a-boundary\r\n";
  std::ofstream(files.Path() / "part0", std::ios::binary) << content;
  struct Case {
    std::string path;
    std::string uuid;
    std::string fileName;
    std::string reply;
  };
  const Case cases[] = {
      {"/ds/ds/uploading/upload.do", "5b0c6f5e-8d1a-4c53-9d7e-0a1b2c3d4e5f", "lesson.flv", "Y"},
      {"/ds/ds/uploading/uploadm3u8.do", "slice-uuid_2", "0", "Y"},
      {"/ds/ds/uploading/upload.do", "a/b", "lesson.flv", "N"},
      {"/ds/ds/uploading/upload.do", "..", "lesson.flv", "N"},
      {"/ds/ds/uploading/upload.do", "../escaped", "lesson.flv", "N"},
      {"/ds/ds/uploading/upload.do", "", "lesson.flv", "N"},
      {"/ds/ds/uploading/uploadm3u8.do", "good-uuid", "../escaped.flv", "N"},
      {"/ds/ds/uploading/uploadm3u8.do", "good-uuid", "..", "N"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uuid + " / " + c.fileName);
    // ";filename=" sets the part's file name. clientFilename is sent as a Windows-style path with
    // the same name.
    auto result = Curl({"-F", "fileData=@" + (files.Path() / "part0").string() + ";filename=\"" + c.fileName + "\"",
                        "-F", "category=LS", "-F", "relativeId=101", "-F", "uuid=" + c.uuid, "-F",
                        "clientFilename=C:\\lessons\\" + c.fileName, web + c.path});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // "Y" accepts and "N" refuses. A uuid with a slash, "..", "../escaped" or an empty uuid is
    // refused, and so are the file names "../escaped.flv" and "..".
    EXPECT_EQ(result.output, c.reply);
    // An accepted upload is stored at Uploads()/<uuid>/<fileName>.
    if (c.reply == "Y") EXPECT_EQ(ReadTextFile(s_stack->Uploads() / c.uuid / c.fileName), content);
  }
  // Only the two accepted uploads exist, each in its own folder.
  std::vector<std::string> stored;
  // Walks the whole web folder and keeps the regular files whose path contains "/uploads/",
  // written relative to Uploads().
  for (const auto& entry : std::filesystem::recursive_directory_iterator(s_stack->Dir() / "web"))
    if (entry.is_regular_file() && entry.path().string().find("/uploads/") != std::string::npos)
      stored.push_back(std::filesystem::relative(entry.path(), s_stack->Uploads()).string());
  // Sorting removes any dependence on the order of the directory walk.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"5b0c6f5e-8d1a-4c53-9d7e-0a1b2c3d4e5f/lesson.flv", "slice-uuid_2/0"}));
  // No file named escaped or escaped.flv may appear directly in the web folder.
  EXPECT_FALSE(std::filesystem::exists(s_stack->Dir() / "web" / "escaped"));
  EXPECT_FALSE(std::filesystem::exists(s_stack->Dir() / "web" / "escaped.flv"));
}

TEST_F(LessonStackTest, TheRecordedLessonPlaysInItsThreeQualities) {
  struct Case {
    std::string suffix;
    std::string height;
  };
  // The suffixes _L, none and _H must give heights of 90, 180 and 360.
  for (const Case& c : {Case{"_L", "90"}, Case{"", "180"}, Case{"_H", "360"}}) {
    SCOPED_TRACE("lesson" + c.suffix);
    auto result = RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,height:format=duration",
                              "-of", "default=nw=1",
                              s_stack->WebOrigin("student") + "/lessons/lesson" + c.suffix + ".m3u8"},
                             30s);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("codec_name=h264"));
    EXPECT_THAT(result.output, HasSubstr("codec_name=aac"));
    EXPECT_THAT(result.output, HasSubstr("height=" + c.height + "\n"));
    // The regex accepts a duration of 3.x or 4.x seconds.
    EXPECT_THAT(result.output, ::testing::ContainsRegex("duration=[34]\\."));
  }
}

TEST_F(LessonStackTest, ASecretIsFoundOnlyOnItsOwnInstancesBus) {
  // Runs secret-tool against the given instance's session bus, found through its
  // DBUS_SESSION_BUS_ADDRESS.
  auto secretTool = [](const Instance& instance, std::vector<std::string> arguments) {
    std::vector<std::string> argv{"secret-tool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process::Environment environment{
        {"DBUS_SESSION_BUS_ADDRESS", instance.Environment().at("DBUS_SESSION_BUS_ADDRESS")}};
    return RunCommand(argv, 20s, environment);
  };
  // secret-tool reads the secret from its standard input.
  auto stored = RunCommand({"bash", "-c", "printf kept-secret | secret-tool store --label=melno app melno user teacher"},
                           20s,
                           {{"DBUS_SESSION_BUS_ADDRESS", s_teacher->Environment().at("DBUS_SESSION_BUS_ADDRESS")}});
  ASSERT_EQ(stored.exitCode, 0) << stored.output;
  auto own = secretTool(*s_teacher, {"lookup", "app", "melno", "user", "teacher"});
  EXPECT_EQ(own.exitCode, 0);
  // The lookup's output is compared exactly, so the test also expects no trailing newline.
  EXPECT_EQ(own.output, "kept-secret");
  // The same attributes looked up on the student's bus must find nothing.
  auto other = secretTool(*s_student, {"lookup", "app", "melno", "user", "teacher"});
  EXPECT_NE(other.exitCode, 0);
  EXPECT_THAT(other.output, Not(HasSubstr("kept-secret")));
  EXPECT_NE(s_teacher->Environment().at("DBUS_SESSION_BUS_ADDRESS"),
            s_student->Environment().at("DBUS_SESSION_BUS_ADDRESS"));
}

TEST_F(LessonStackTest, EachInstancesMicrophoneCarriesItsTone) {
  for (const auto& [instance, hz] : {std::pair{s_teacher, kTeacherTone}, std::pair{s_student, kStudentTone}}) {
    SCOPED_TRACE(instance->Account());
    TempDir folder("tone");
    auto raw = folder.Path() / "tone.raw";
    // One second, mono, 8 kHz; the null sink may hold the first data back for its two-second block.
    auto result = RunCommand({"bash", "-c",
                              "parec -d melno_mic --raw --format=s16le --channels=1 --rate=8000 | head -c 16000 >\"$0\"",
                              raw.string()},
                             30s, instance->Environment());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::string data = ReadTextFile(raw);
    ASSERT_EQ(data.size(), 16000u);
    int crossings = 0;
    std::int16_t previous = 0;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
      // Each sample is built from a pair of bytes, low byte first, matching s16le.
      std::int16_t sample = static_cast<std::int16_t>(static_cast<uint8_t>(data[i]) | (static_cast<uint8_t>(data[i + 1]) << 8));
      // A crossing is a change of sign between neighbouring samples. i > 0 skips the first sample,
      // because previous starts at 0.
      if (i > 0 && (sample < 0) != (previous < 0)) ++crossings;
      previous = sample;
    }
    // A sine of f Hz crosses zero 2f times a second.
    EXPECT_NEAR(crossings, 2 * hz, 2 * hz / 20);
  }
}

TEST_F(LessonStackTest, EachInstanceHasItsOwnHomeDisplayAndEnvironment) {
  for (const Instance* instance : {s_teacher, s_student}) {
    SCOPED_TRACE(instance->Account());
    const auto& environment = instance->Environment();
    // at() throws for a missing key, so each variable must exist and also be non-empty.
    for (const char* key : {"MELNO_HOME", "MELNO_WEB_HOST", "MELNO_SSO_HOST", "MELNO_LESSON_HOSTS", "MELNO_XMPP_SERVER",
                            "MELNO_XMPP_DOMAIN", "MELNO_XMPP_PORT", "MELNO_XMPP_CONFERENCE", "MELNO_XMPP_CA_FILE",
                            "MELNO_STREAM_HOST1", "MELNO_STREAM_HOST2", "MELNO_STREAM_PORT", "MELNO_SYNTHETIC_CAMERA",
                            "MELNO_METRONOME_LOG", "DISPLAY", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"})
      EXPECT_FALSE(environment.at(key).empty()) << key;
    EXPECT_EQ(environment.at("MELNO_STREAM_HOST2"), "127.0.0.2");
    EXPECT_EQ(environment.at("MELNO_WEB_HOST"), s_stack->WebOrigin(instance->Account()).substr(7));
    EXPECT_EQ(instance->Page(), s_stack->SignOnOrigin(instance->Account()) + "/sso/login");
    EXPECT_TRUE(std::filesystem::is_symlink(instance->Home() / "Skin"));
    // is_directory follows the link, so Skin must be a symlink that resolves to a folder.
    EXPECT_TRUE(std::filesystem::is_directory(instance->Home() / "Skin"));
    // xdpyinfo succeeds only if the instance's DISPLAY reaches a running X server.
    auto display = RunCommand({"xdpyinfo"}, 20s, environment);
    EXPECT_EQ(display.exitCode, 0) << display.output;
  }
  // The two instances must differ in both display and home folder.
  EXPECT_NE(s_teacher->Environment().at("DISPLAY"), s_student->Environment().at("DISPLAY"));
  EXPECT_NE(s_teacher->Home(), s_student->Home());
}

} // namespace

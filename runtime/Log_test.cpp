/*
 * Exercises the logger in-process through OpenLogIn on a fresh temporary folder per test, and out
 * of process by spawning the probe binary with MELNO_HOME pointing at that folder. The files are
 * then read back as raw bytes, or decoded from UTF-16LE to UTF-8 and matched against regexes built
 * from kStamp. LogTest's TearDown closes the process-wide logger so each test starts closed, and
 * the TempFolder member removes the folder afterwards. Together the tests cover the byte layout,
 * rotation across the three names, file rights, the updater family, line kinds, outside text,
 * configuration checks, the shared block, late writers and failures.
 */
#include "runtime/Log.h"

#include "platform/SharedMemory.h"
#include "platform/TextConvert.h"
#include "platform/Thread.h"
#include "runtime/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Must equal the logger's kSwitchLength: the files are sized one byte over it, or exactly at it.
constexpr std::uintmax_t kLimit = 5242880;

class TempFolder {
public:
    TempFolder()
    {
        // The process id plus a per-process count keep folders apart across tests and parallel
        // test processes.
        static int counter = 0;
        m_path = fs::temp_directory_path()
            / ("melno_log_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        // Clears anything left from an earlier process that had the same id.
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempFolder()
    {
        // The error_code overload keeps the destructor from throwing.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    // The logger expects the folder with its trailing slash.
    std::string Slash() const { return m_path.string() + "/"; }
    fs::path operator/(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

std::string ReadBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses keep the first iterator from being parsed as a function declaration.
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string Utf16Le(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// The file's text after FF FE, as UTF-8.
std::string TextOf(const fs::path& path)
{
    const std::string bytes = ReadBytes(path);
    // A missing mark comes back as readable text, so the regex match fails with it visible in the
    // output.
    if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0)
        return "<no byte-order mark>";
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                              | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return platform::Utf16ToUtf8(units);
}

// Matches the logger's 20-character time stamp, including its trailing blank.
const std::string kStamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )";

void MakeFile(const fs::path& path, std::uintmax_t size, char fill = 'x')
{
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // logger looks at its size.
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

// Relies on Linux's /proc link to this executable.
fs::path BinaryFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Starts `probe` (by default the one beside this test) with MELNO_HOME set to `home` (unset when
// empty); bounded wait for its exit code.
int RunProbe(const std::string& home, std::vector<std::string> args,
             const std::string& probe = (BinaryFolder() / "runtime_log_probe").string())
{
    std::vector<std::string> environment;
    // MELNO_HOME goes first and every inherited copy is filtered out, so an empty home leaves it
    // unset in the child.
    if (!home.empty())
        environment.push_back("MELNO_HOME=" + home);
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "MELNO_HOME=", 11) != 0)
            environment.emplace_back(*e);
    // posix_spawn takes non-const char arrays; the strings live until the spawn returns.
    std::vector<char*> envp, argv { const_cast<char*>(probe.c_str()) };
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -100;
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child runs; polled every 2 ms for up to 20 s, then
    // the child is killed and -101 returned.
    if (!testsupport::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) != 0; }, 20s, 2ms)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -101;
    }
    // -102 when the child ended by a signal rather than by exiting.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -102;
}

class LogTest : public ::testing::Test {
protected:
    void TearDown() override { CloseLog(); }
    TempFolder folder;
};

} // namespace

TEST_F(LogTest, ProbeWritesTheExactBytesOfANamedLine)
{
    ASSERT_EQ(RunProbe(folder.Slash(), { "named", "TPlayer", "连接 ok" }), 0);
    const std::string bytes = ReadBytes(folder / "log1.txt");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const std::string tail = Utf16Le(u"TPlayer: 连接 ok\r\n");
    // 2 mark bytes, 20 stamp units × 2 = 40 bytes, then the line's own bytes.
    ASSERT_EQ(bytes.size(), 2 + 20 * 2 + tail.size()) << "BOM, 20-unit time stamp, the line";
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
    EXPECT_TRUE(std::regex_match(TextOf(folder / "log1.txt"), std::regex(kStamp + "TPlayer: 连接 ok\r\n")));

    // A second run appends, with no second byte-order mark.
    ASSERT_EQ(RunProbe(folder.Slash(), { "error", "bad" }), 0);
    EXPECT_TRUE(std::regex_match(TextOf(folder / "log1.txt"),
                                 std::regex(kStamp + "TPlayer: 连接 ok\r\n" + kStamp + "Error! bad\r\n")));
}

TEST_F(LogTest, WithoutMelnoHomeTheLogIsBesideTheProgram)
{
    // A copy of the probe and its libraries in the temporary folder: its program folder is there.
    for (const char* name : { "runtime_log_probe", "libmelno_runtime.so", "libmelno_platform.so" })
        fs::copy_file(BinaryFolder() / name, folder / name);
    ASSERT_EQ(RunProbe("", { "text", "beside" }, (folder / "runtime_log_probe").string()), 0);
    EXPECT_TRUE(std::regex_match(TextOf(folder / "log1.txt"), std::regex(kStamp + "beside\r\n")));
}

TEST_F(LogTest, ProbeMovesToLog2WhenLog1IsOverTheLimitAtStartUp)
{
    // One byte over the limit: the counter is still 1 when log2 is opened, so log1 is never
    // truncated.
    MakeFile(folder / "log1.txt", kLimit + 1);
    ASSERT_EQ(RunProbe(folder.Slash(), { "text", "hello" }), 0);
    EXPECT_EQ(fs::file_size(folder / "log1.txt"), kLimit + 1) << "log1.txt is untouched";
    EXPECT_TRUE(std::regex_match(TextOf(folder / "log2.txt"), std::regex(kStamp + "hello\r\n")));
}

TEST_F(LogTest, AllThreeOverTheLimitEmptiesLog1)
{
    for (const char* name : { "log1.txt", "log2.txt", "log3.txt" })
        MakeFile(folder / name, kLimit + 1);
    // All three full: the fourth open truncates log1, and log2 keeps its size.
    ASSERT_TRUE(OpenLogIn(folder.Slash(), "/opt/melno/melno"));
    WriteLogText("fresh");
    EXPECT_TRUE(std::regex_match(TextOf(folder / "log1.txt"), std::regex(kStamp + "fresh\r\n")));
    EXPECT_EQ(fs::file_size(folder / "log2.txt"), kLimit + 1);
}

TEST_F(LogTest, AFileOfExactlyTheLimitIsStillUsed)
{
    // Equal to the limit is not over it, so log1 keeps growing.
    MakeFile(folder / "log1.txt", kLimit);
    ASSERT_TRUE(OpenLogIn(folder.Slash(), "/opt/melno/melno"));
    WriteLogText("more");
    EXPECT_GT(fs::file_size(folder / "log1.txt"), kLimit);
    EXPECT_FALSE(fs::exists(folder / "log2.txt"));
}

TEST_F(LogTest, LogFilesAreTheUsersAloneWhateverTheUmask)
{
    // A new file, an older file with wider rights, and the emptied first file when all are full.
    MakeFile(folder / "log2.txt", 10);
    fs::permissions(folder / "log2.txt", fs::perms(0644));
    // With umask 0 a plain create would give wider rights; 0600 must come from the logger's open.
    const mode_t saved = ::umask(0);
    ASSERT_TRUE(OpenLogIn(folder.Slash(), "/opt/melno/melno"));
    WriteLogText("new");
    CloseLog();
    // The second open skips the oversized log1 and appends to log2, which was 0644.
    MakeFile(folder / "log1.txt", kLimit + 1);
    ASSERT_TRUE(OpenLogIn(folder.Slash(), "/opt/melno/melno"));
    WriteLogText("older");
    ::umask(saved);
    for (const char* name : { "log1.txt", "log2.txt" })
        EXPECT_EQ(fs::status(folder / name).permissions(), fs::perms::owner_read | fs::perms::owner_write) << name;
}

TEST_F(LogTest, UpdaterUsesTheLogupNames)
{
    ASSERT_TRUE(OpenLogIn(folder.Slash(), "/opt/melno/VeskUpdate.exe"));
    WriteLogText("update");
    EXPECT_TRUE(fs::exists(folder / "logup1.txt"));
    EXPECT_FALSE(fs::exists(folder / "log1.txt"));
}

TEST_F(LogTest, LineKinds)
{
    ASSERT_TRUE(OpenLogIn(folder.Slash(), "/opt/melno/melno"));
    // Null gives -1. The empty texts write nothing, so the regex below expects exactly four lines.
    EXPECT_EQ(WriteLogLine(nullptr, 2), -1);
    EXPECT_EQ(WriteLogLine("plain", 1), 0);
    EXPECT_EQ(WriteLogLine("broken", 2), 0);
    EXPECT_EQ(WriteLogLine("", 2), 0);
    EXPECT_EQ(WriteNamedLogLine("SendStream", ""), 0);
    EXPECT_EQ(WriteNamedLogLine("SendStream", "rate 400"), 0);
    EXPECT_EQ(WriteLogText(""), 0);
    LOG_ERROR("Rtmp", "code %d", 7);
    EXPECT_TRUE(std::regex_match(TextOf(folder / "log1.txt"),
                                 std::regex(kStamp + "plain\r\n" + kStamp + "Error! broken\r\n" + kStamp
                                            + "SendStream: rate 400\r\n" + kStamp + "Error! Rtmp: code 7\r\n")));
    EXPECT_TRUE(std::regex_match(FormatLogTimestamp(), std::regex(kStamp)));
}

// Text from outside (a peer's delay stamp, a page's name, a file's) cannot start lines of its own:
// each log call writes one line, the outside text's controls visible, a cut of whole characters;
// the program's own texts keep their bytes.
TEST_F(LogTest, OutsideTextStaysOnTheLineOfItsCall)
{
    ASSERT_TRUE(OpenLogIn(folder.Slash(), "/opt/melno/melno"));
    const std::string forged = "2026-12-15T10:00:00Z\r\n2026-12-15 10:00:01 xmpp: FORGED room-closed from t1";
    LOG_WARN("xmpp", "room %s: unreadable delay stamp \"%s\"", "lesson1", forged.c_str());
    LOG_INFO("web", "page call %s refused", "go\tnow\x1b[2J\xC2\x85\xE2\x80\xA8");
    LOG_ERROR("upload", "cannot read %.2s", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97");
    WriteNamedLogLine("skin", "no control for the element " + platform::VisibleText("a\nb"));
    WriteNamedLogLine("SendStream", "frames 25\n"); // its own line end, as the program writes it

    const std::string text = TextOf(folder / "log1.txt");
    // The forged line start may only appear after an escaped \r\n, never after a real line break.
    EXPECT_EQ(text.find("\n2026-12-15 10:00:01 xmpp: FORGED"), std::string::npos) << text;
    const std::string expected = kStamp + R"(xmpp: warning: room lesson1: unreadable delay stamp "2026-12-15T10:00:00Z\\r\\n2026-12-15 10:00:01 xmpp: FORGED room-closed from t1"\r\n)"
        + kStamp + R"(web: page call go\\tnow\\x1B\[2J\\u0085\\u2028 refused\r\n)"
        + kStamp + "Error! upload: cannot read \xE4\xB8\xAD\xE6\x96\x87\r\n"
        + kStamp + R"(skin: no control for the element a\\nb\r\n)"
        + kStamp + "SendStream: frames 25\n\r\n";
    EXPECT_TRUE(std::regex_match(text, std::regex(expected))) << text;
}

TEST_F(LogTest, BadConfigurationIsReportedAndReplaced)
{
    // LogLevel 3 is above 2, and 30720 is one below the accepted minimum.
    std::ofstream(folder / "SuperLog.ini") << "[SuperLog]\nLogLevel=3\nMaxLogFileLen=30720\n";
    ASSERT_TRUE(OpenLogIn(folder.Slash(), "/opt/melno/melno"));
    EXPECT_EQ(GetLogLevel(), 1);
    EXPECT_EQ(GetLogMaxFileLength(), 5242880);
    EXPECT_TRUE(std::regex_match(TextOf(folder / "log1.txt"),
                                 std::regex(kStamp + "Error! 日志级别配置非法。\r\n" + kStamp
                                            + "Error! 最大文件长度配置非法。\r\n")));
    auto share = platform::SharedMemory::OpenScoped(folder.Slash(), "SuperLogShareMem", 1024,
                                                    platform::SharedMemory::Mode::OpenExisting);
    ASSERT_NE(share, nullptr);
    // The replaced level 1 is published as '1' followed by three zero bytes.
    EXPECT_EQ(std::string(static_cast<const char*>(share->Data()), 4), std::string("1\0\0\0", 4));
}

TEST_F(LogTest, GoodConfigurationIsSilent)
{
    std::ofstream(folder / "SuperLog.ini") << "[SuperLog]\nLogLevel=2\nMaxLogFileLen=30721\n";
    ASSERT_TRUE(OpenLogIn(folder.Slash(), "/opt/melno/melno"));
    EXPECT_EQ(GetLogLevel(), 2);
    EXPECT_EQ(GetLogMaxFileLength(), 30721);
    // Only the mark: a valid configuration writes no lines.
    EXPECT_EQ(ReadBytes(folder / "log1.txt"), "\xFF\xFE");
}

TEST_F(LogTest, AnExistingSharedBlockIsLoggedWithABoundAndOverwritten)
{
    auto other = platform::SharedMemory::OpenScoped(folder.Slash(), "SuperLogShareMem", 1024,
                                                    platform::SharedMemory::Mode::OpenOrCreate);
    ASSERT_NE(other, nullptr);
    // No terminator anywhere in the block: the reader must stop at its 1,024 bytes.
    auto* bytes = static_cast<char*>(other->Data());
    // Every unit is '2' and none is zero, so the reader must stop after 512 units.
    for (int i = 0; i < 1024; i += 2) {
        bytes[i] = '2';
        bytes[i + 1] = 0;
    }
    ASSERT_TRUE(OpenLogIn(folder.Slash(), "/opt/melno/melno"));
    EXPECT_TRUE(std::regex_match(TextOf(folder / "log1.txt"), std::regex(kStamp + std::string(512, '2') + "\r\n")));
    // After the old text is logged, the first four bytes hold the new level.
    EXPECT_EQ(std::string(bytes, 4), std::string("1\0\0\0", 4));
}

TEST_F(LogTest, LateWritersAfterCloseWriteNothing)
{
    ASSERT_TRUE(OpenLogIn(folder.Slash(), "/opt/melno/melno"));
    std::atomic<bool> go { true };
    std::atomic<int> calls { 0 };
    platform::Thread writers[3];
    for (auto& writer : writers)
        ASSERT_TRUE(writer.Start([&] {
            while (go) {
                WriteNamedLogLine("worker", "line");
                ++calls;
            }
        }));
    // The writers are under way before the close and keep writing after it.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return calls >= 100; }));
    CloseLog();
    // The size is taken after the close; 300 more calls from the writers must leave it unchanged.
    const auto size = fs::file_size(folder / "log1.txt");
    const int callsAtClose = calls;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return calls >= callsAtClose + 300; }));
    go = false;
    for (auto& writer : writers)
        ASSERT_TRUE(writer.JoinFor(10s));
    EXPECT_EQ(fs::file_size(folder / "log1.txt"), size);
    EXPECT_EQ(GetLogState(), kLogClosed);
    EXPECT_EQ(WriteLogText("after"), 0);
    EXPECT_EQ(fs::file_size(folder / "log1.txt"), size);
}

TEST_F(LogTest, AFailedWriteTurnsLoggingOffForTheRun)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Writes to /dev/full fail with "no space".
    fs::create_symlink("/dev/full", folder / "log1.txt"); // every write fails with "no space"
    // The open still reports success because the mark's write result is not checked; the first
    // line's write or flush then fails and sets kLogOff.
    ASSERT_TRUE(OpenLogIn(folder.Slash(), "/opt/melno/melno"));
    EXPECT_EQ(WriteLogText("lost"), 0);
    EXPECT_EQ(GetLogState(), kLogOff);
    EXPECT_EQ(WriteLogText("still off"), 0);
    EXPECT_EQ(GetLogState(), kLogOff);
}

TEST_F(LogTest, NoFolderMeansLoggingOff)
{
    // An empty folder fails the folder check, so nothing is opened and the state is off.
    EXPECT_FALSE(OpenLogIn("", "/opt/melno/melno"));
    EXPECT_EQ(GetLogState(), kLogOff);
    EXPECT_EQ(WriteLogText("nowhere"), 0);
}

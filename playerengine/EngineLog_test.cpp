/*
 * Exercises WriteEngineLog on a test-owned LogSink: stamped lines to a recording logger, the
 * file's level filter and size limit, the file's 0600 mode, the message length cut and the
 * escaping of argument text. A global environment points MELNO_HOME at one temporary folder for
 * the whole program. Each test deletes the log file first and unbinds its sink afterwards.
 */
#include "playerengine/EngineLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <vector>

#include <sys/stat.h>

#include "av/kernel/KernelTestMedia.h"

namespace melno::player {
namespace {

// Keeps every line it is given, so a test can count and inspect them.
class RecordingLogger final : public IPLLogger {
 public:
  void OnEngineLog(const char* line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a missing file gives an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The program folder is fixed on first use: one for the whole test program.
class HomeEnvironment final : public ::testing::Environment {
 public:
  // Runs before every test, so the first EngineLogPath call already sees MELNO_HOME.
  void SetUp() override {
    m_home = std::make_unique<melno::testing::TempFolder>("enginelog");
    ::setenv("MELNO_HOME", m_home->Path().c_str(), 1);
  }
  void TearDown() override { m_home.reset(); }

 private:
  std::unique_ptr<melno::testing::TempFolder> m_home;
};
::testing::Environment* const s_home = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

class EngineLogTest : public ::testing::Test {
 protected:
  // The file is removed first, so each test starts without one.
  void SetUp() override { std::filesystem::remove(EngineLogPath()); }
  // Unbinding keeps the sink from holding a pointer to a test's RecordingLogger after that logger
  // is gone.
  void TearDown() override { BindLogger(m_sink, nullptr, false); }
  // A sink of the test's own, so the process-wide EngineSink and RendererSink are left alone.
  LogSink m_sink;
};

TEST_F(EngineLogTest, NothingIsWrittenWithoutLoggerOrFile) {
  // No logger and no file logging, so the write returns early and no file appears.
  WriteEngineLog(m_sink, 0, "Kernel", "%s", "hello");
  EXPECT_FALSE(std::filesystem::exists(EngineLogPath()));
}

TEST_F(EngineLogTest, LoggerLinesCarryTagTextStampAndLevel) {
  RecordingLogger logger;
  BindLogger(m_sink, &logger, false);
  WriteEngineLog(m_sink, 0, "Kernel", "%s%s", "Dsound-Render:", "Failed");
  ASSERT_EQ(logger.lines.size(), 1u);
  // The regex allows one- or two-digit fields with no leading zero for month and day, matching
  // LogStampPart's plain %d, and requires the single trailing "\n".
  EXPECT_TRUE(std::regex_match(logger.lines[0],
                               std::regex(R"(\[Kernel\]\[Dsound-Render:Failed\] \[\d{4}-[1-9]\d?-[1-9]\d? \d{1,2}:\d{1,2}:\d{1,2}\] \[0\]\n)")))
      << logger.lines[0];
  EXPECT_FALSE(std::filesystem::exists(EngineLogPath())) << "file logging is off";
}

TEST_F(EngineLogTest, StampHasNoLeadingZeros) {
  std::tm january{};
  january.tm_year = 124;
  january.tm_mon = 0;
  january.tm_mday = 7;
  january.tm_hour = 9;
  january.tm_min = 9;
  // The unset tm_sec is zero from the {} initialisation and prints as 0, not 00.
  EXPECT_EQ(LogStampPart(january, 2), " [2024-1-7 9:9:0] [2]\n");
}

TEST_F(EngineLogTest, FileTakesLevelsUpToTwoAndStartsAfreshPastTheLimit) {
  BindLogger(m_sink, nullptr, true);
  WriteEngineLog(m_sink, 2, "Kernel", "%s", "kept");
  // Level 3 is above the file's limit of 2 and leaves no trace.
  WriteEngineLog(m_sink, 3, "Kernel", "%s", "dropped");
  EXPECT_EQ(ReadFile(EngineLogPath()), "[Kernel][kept]") << "no logger: no stamp, no line end";

  { std::ofstream(EngineLogPath(), std::ios::binary) << std::string(kEngineLogMaxBytes + 1, 'x'); }
  WriteEngineLog(m_sink, 0, "Kernel", "%s", "fresh");
  EXPECT_EQ(ReadFile(EngineLogPath()), "[Kernel][fresh]");
}

TEST_F(EngineLogTest, TheFileIsTheUsersAloneWhateverTheUmask) {
  BindLogger(m_sink, nullptr, true);
  { std::ofstream(EngineLogPath(), std::ios::binary) << "older "; }
  std::filesystem::permissions(EngineLogPath(), std::filesystem::perms(0644));
  const mode_t saved = ::umask(0);
  WriteEngineLog(m_sink, 0, "Kernel", "%s", "line");
  ::umask(saved);
  EXPECT_EQ(ReadFile(EngineLogPath()), "older [Kernel][line]");
  EXPECT_EQ(std::filesystem::status(EngineLogPath()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(EngineLogTest, LongMessagesAreCutAt2047Characters) {
  RecordingLogger logger;
  BindLogger(m_sink, &logger, false);
  const std::string message(3000, 'm');
  WriteEngineLog(m_sink, 0, "Kernel", "%s", message.c_str());
  ASSERT_EQ(logger.lines.size(), 1u);
  // 3,000 'm's are cut to exactly 2,047: the line starts with all of them and no run of 2,048
  // occurs.
  EXPECT_EQ(logger.lines[0].find("[Kernel][" + std::string(2047, 'm') + "]"), 0u);
  EXPECT_EQ(logger.lines[0].find(std::string(2048, 'm')), std::string::npos);
}

TEST_F(EngineLogTest, AStreamsWordsStayOnTheirLineAndACutKeepsWholeCharacters) {
  RecordingLogger logger;
  BindLogger(m_sink, &logger, false);
  WriteEngineLog(m_sink, 0, "Kernel", "title %s", "lesson\r\n[Kernel][FORGED]\x1b");
  ASSERT_EQ(logger.lines.size(), 1u);
  // CR, LF and ESC in the argument come back as the texts \r, \n and \x1B, so the forged
  // "[Kernel][" text stays inside this line.
  EXPECT_EQ(logger.lines[0].find("[Kernel][title lesson\\r\\n[Kernel][FORGED]\\x1B] ["), 0u) << logger.lines[0];
  EXPECT_EQ(std::count(logger.lines[0].begin(), logger.lines[0].end(), '\n'), 1) << "the stamp's own line end only";
  // 2,046 ASCII bytes and a three-byte character make 2,049 bytes; a cut at 2,047 would split the
  // character, so it backs off to 2,046 and the line closes right after the last 'm'.
  const std::string longer = std::string(2046, 'm') + "\xE4\xB8\xAD";
  WriteEngineLog(m_sink, 0, "Kernel", "%s", longer.c_str());
  ASSERT_EQ(logger.lines.size(), 2u);
  EXPECT_EQ(logger.lines[1].find("[Kernel][" + std::string(2046, 'm') + "]"), 0u);
}

}  // namespace
}  // namespace melno::player

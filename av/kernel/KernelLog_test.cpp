/*
 * Checks StripQueries against fixed input and output pairs. It also checks end to end that
 * FFmpeg's log lines reach a registered callback stripped, prefixed and carrying kernel levels.
 */
#include "av/kernel/KernelLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "av/kernel/PlayerKernel.h"

extern "C" {
#include <libavutil/log.h>
}

namespace melno::kernel {
namespace {

// "#frag?not" shows that everything after '#' goes. "what?" shows that a '?' outside an address
// stays.
TEST(StripQueriesTest, RemovesQueriesAndFragmentsOfAddressesOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Opening 'http://h/a/b.ts?token=1&x=2' for reading", "Opening 'http://h/a/b.ts' for reading"},
      {"HTTPS://h/x.m3u8?sig=abc end", "HTTPS://h/x.m3u8 end"},
      {"key crypto+https://h/k.key?auth=z", "key crypto+https://h/k.key"},
      {"http://h/a#frag?not", "http://h/a"},
      {"what? no address here", "what? no address here"},
      {"two http://a/1?q http://b/2?r", "two http://a/1 http://b/2"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StripQueries(c.in), c.out) << c.in;
}

std::mutex s_mutex;
std::vector<std::string> s_lines;

// Records each forwarded line as "level|prefix+text" under a mutex, so the test reads a complete
// list.
void Collect(const char* prefix, int level, const char* format, va_list args) {
  char text[2048];
  std::vsnprintf(text, sizeof text, format, args);
  std::lock_guard lock(s_mutex);
  s_lines.push_back(std::to_string(level) + "|" + prefix + text);
}

// The debug line must be dropped, so exactly two lines arrive. Information maps to level 2 and
// error to 0, and the trailing newline is gone.
TEST(KernelLogTest, FfmpegLinesArriveWithoutQueriesAndWithOurLevels) {
  set_log_print(&Collect);
  InstallFfmpegLog();
  av_log(nullptr, AV_LOG_INFO, "Opening 'http://127.0.0.1/s.ts?token=secret' for reading\n");
  av_log(nullptr, AV_LOG_ERROR, "broken\n");
  av_log(nullptr, AV_LOG_DEBUG, "chatter\n");
  set_log_print(nullptr);
  std::lock_guard lock(s_mutex);
  ASSERT_EQ(s_lines.size(), 2u);
  EXPECT_EQ(s_lines[0], "2|kernel: Opening 'http://127.0.0.1/s.ts' for reading");
  EXPECT_EQ(s_lines[1], "0|kernel: broken");
}

}  // namespace
}  // namespace melno::kernel

// The run command (tools/run.sh) headless, with a probe client in place of the program: it comes up
// with every peer reachable through the client's environment, prints the page address and the
// account names but no password, and on Ctrl+C leaves no process or folder of its own.
#include "tests/support/Stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

using namespace melno::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The run folders (melno-run-*) under `base`.
std::vector<std::filesystem::path> RunFolders(const std::filesystem::path& base) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(base))
    if (entry.path().filename().string().rfind("melno-run-", 0) == 0) found.push_back(entry.path());
  return found;
}

// Every process id recorded in a run folder (peers, their helpers and watchdogs).
std::vector<int> RecordedPids(const std::filesystem::path& folder) {
  std::vector<int> pids;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    auto name = entry.path().filename();
    if (name != "pid" && name != "extra.pid" && name != "watchdog.pid") continue;
    std::istringstream lines(ReadTextFile(entry.path()));
    int pid = 0;
    std::string start;
    while (lines >> pid >> start) pids.push_back(pid);
  }
  return pids;
}

TEST(RunCommand, ComesUpHeadlessReachesEveryPeerAndLeavesNothingWhenInterrupted) {
  const std::string source = std::getenv("MELNO_SOURCE_DIR");
  const std::string binary = std::getenv("MELNO_BINARY_DIR");
  TempDir base("run-command");
  const auto report = base.Path() / "report";
  Process run({"bash", source + "/tools/run.sh", "--no-build", "--client", source + "/tests/stack/probe_client.sh"},
              {{"TMPDIR", base.Path().string()},
               {"MELNO_BUILD_DIR", binary},
               {"PROBE_REPORT", report.string()},
               {"DISPLAY", ""},
               // No sound server of a desktop: the run takes a tone microphone.
               {"PULSE_SERVER", "unix:" + (base.Path() / "no-sound-server").string()}});
  ASSERT_TRUE(WaitUntil([&] { return ReadTextFile(report).find("ready\n") != std::string::npos; }, 120s))
      << run.Output() << ReadTextFile(report);

  std::string lines = ReadTextFile(report);
  for (const char* peer : {"xmpp-tls", "stream-host1", "stream-host2", "web", "sign-on", "lesson", "display",
                           "microphone", "keyring", "home"})
    EXPECT_THAT(lines, HasSubstr(std::string("ok ") + peer + "\n")) << lines;
  EXPECT_THAT(lines, Not(HasSubstr("failed")));

  auto folders = RunFolders(base.Path());
  ASSERT_EQ(folders.size(), 1u);
  std::vector<int> pids = RecordedPids(folders[0]);
  int probe = 0;
  std::istringstream(lines.substr(lines.find("pid ") + 4)) >> probe;
  pids.push_back(probe);
  EXPECT_GE(pids.size(), 8u);
  std::string accounts = ReadTextFile(folders[0] / "accounts.json");

  std::string output = run.Output();
  EXPECT_THAT(output, ::testing::ContainsRegex("page http://127\\.0\\.0\\.1:[0-9]+/sso/login"));
  EXPECT_THAT(output, HasSubstr("accounts teacher, student, observer"));
  for (std::string::size_type at = accounts.find("\"password\": \""); at != std::string::npos;
       at = accounts.find("\"password\": \"", at + 1)) {
    auto start = at + 13;
    EXPECT_THAT(output, Not(HasSubstr(accounts.substr(start, accounts.find('"', start) - start))));
  }

  // Ctrl+C reaches the whole foreground process group.
  kill(-run.Pid(), SIGINT);
  ASSERT_TRUE(run.WaitFor(60s)) << run.Output();
  EXPECT_EQ(run.ExitCode(), 130) << run.Output();
  for (int pid : pids) EXPECT_TRUE(WaitUntil([pid] { return !ProcessAlive(pid); }, 5s)) << "pid " << pid;
  EXPECT_TRUE(RunFolders(base.Path()).empty());
}

} // namespace

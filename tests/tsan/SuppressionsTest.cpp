// ThreadSanitizer's suppression lists (tests/support/tsan, given to every test through TSAN_OPTIONS):
// they quiet the uninstrumented third-party libraries, never a race of our own. Every UI-thread stack
// runs under GLib's main loop, so a list that named GLib for any frame of a report would hide a race
// between a window's handler and a worker; the planted race must report in either order, and the same
// writes under a lock must report nothing.
#include "platform/Process.h"
#include "runtime/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace std::chrono_literals;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

struct PlantedRun {
    std::optional<int> exitCode;
    std::string reports; // every report file the program left
};

// Runs the planted race with the lists this test got, its reports written to files of `dir`.
PlantedRun RunPlantedRace(const std::string& order, const std::filesystem::path& dir)
{
    const char* inherited = std::getenv("TSAN_OPTIONS");
    const std::string options = std::string(inherited ? inherited : "") + ":log_path=" + (dir / "report").string() +
                                ":exitcode=66";
    setenv("TSAN_OPTIONS", options.c_str(), 1);
    platform::Process child;
    PlantedRun run;
    const bool started = child.Start(MELNO_PLANTED_RACE, {order});
    if (inherited)
        setenv("TSAN_OPTIONS", inherited, 1);
    if (!started || !child.WaitFor(120s)) {
        child.Kill();
        return run;
    }
    run.exitCode = child.ExitCode();
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        run.reports += text.str();
    }
    return run;
}

} // namespace

TEST(TsanSuppressions, ARaceOnOurOwnMemberBetweenTheUiThreadAndAWorkerReports)
{
#ifndef __SANITIZE_THREAD__
    GTEST_SKIP() << "only the ThreadSanitizer build reports races";
#endif
    const char* options = std::getenv("TSAN_OPTIONS");
    ASSERT_TRUE(options && std::string(options).find("suppressions=") != std::string::npos)
        << "the test runs with the lists every test gets";
    struct Case {
        const char* order;
        bool reported;
    } cases[] = {{"worker-last", true}, {"ui-last", true}, {"locked", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        testsupport::TempDir dir("melno-tsan");
        PlantedRun run = RunPlantedRace(c.order, dir.Path());
        ASSERT_TRUE(run.exitCode.has_value()) << "the planted race did not end";
        if (c.reported) {
            EXPECT_EQ(run.exitCode, 66) << run.reports; // the checker's exit code after a report
            EXPECT_THAT(run.reports, HasSubstr("WARNING: ThreadSanitizer: data race"));
            // The top frame of the report is ours: the member's writer.
            EXPECT_THAT(run.reports, ContainsRegex("#0 [^\n]*Bump [^\n]*PlantedRace\\.cpp"));
        } else {
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_THAT(run.reports, IsEmpty());
        }
    }
}

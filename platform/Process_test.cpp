/*
 * Exercises Process against real system programs: how exit statuses are mapped, that there is no
 * shell and no PATH lookup, which descriptors are inherited, and bounded waits and kills. It also
 * covers killing a whole session, a child reaped behind the object's back, and background reaping
 * after Detach or destruction. Helpers provide bounded polling, liveness read from /proc,
 * per-process temp file names and whole-file reads.
 */
#include "platform/Process.h"
#include "runtime/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using platform::Process;

// A bounded wait for a condition another process brings about.
bool Eventually(const std::function<bool()>& condition)
{
    // Polls every 5 ms for at most 5 s; false when the condition never held in that time.
    return testsupport::WaitUntil(condition, 5000ms, 5ms);
}

// True while `pid` exists and is no zombie.
bool Running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name sits in parentheses and may itself hold ')', so the last one is used. In
    // "123 (sleep) S", ')' is at 10 and the state letter at 12; a missing entry reads as empty and
    // counts as not running.
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::filesystem::path TempFile(const std::string& name)
{
    // The process id in the name keeps concurrent test runs apart.
    return std::filesystem::temp_directory_path() / ("melno-process-" + std::to_string(getpid()) + "-" + name);
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ProcessTest, ExitStatusOfEndedPrograms)
{
    struct Case {
        std::string path;
        std::vector<std::string> arguments;
        int exitCode;
    };
    const Case cases[] = {
        { "/bin/true", {}, 0 },
        { "/bin/false", {}, 1 },
        { "/bin/sh", { "-c", "exit 7" }, 7 },
        { "/bin/sh", { "-c", "kill -TERM $$" }, 128 + SIGTERM },
    };
    for (const Case& c : cases) {
        Process process;
        ASSERT_TRUE(process.Start(c.path, c.arguments)) << c.path;
        EXPECT_GT(process.Id(), 0);
        ASSERT_TRUE(process.WaitFor(5000ms)) << c.path;
        EXPECT_EQ(process.ExitCode(), c.exitCode) << c.path;
        EXPECT_FALSE(process.IsStarted());
        EXPECT_EQ(process.Id(), -1);
    }
}

TEST(ProcessTest, NoShellAndNoPathSearch)
{
    Process process;
    EXPECT_FALSE(process.Start("/nonexistent/program"));
    // posix_spawn takes the path as given, so a bare name resolves against the working folder
    // only.
    EXPECT_FALSE(process.Start("true")); // a bare name is not looked up in PATH
    EXPECT_FALSE(process.IsStarted());

    // Arguments reach the program as they are: no word splitting, no expansion.
    auto out = TempFile("args");
    // After the -c script, the first word becomes $0 (the output file) and the rest fill "$@"
    // unchanged.
    ASSERT_TRUE(process.Start("/bin/sh", { "-c", "printf '%s|' \"$@\" > \"$0\"", out.string(), "a b", "$HOME", ";x" }));
    ASSERT_TRUE(process.WaitFor(5000ms));
    EXPECT_EQ(ReadAll(out), "a b|$HOME|;x|");
    std::filesystem::remove(out);
}

TEST(ProcessTest, ChildHoldsOnlyTheStandardDescriptors)
{
    // Descriptors of ours without close-on-exec, as a library might leave them.
    int leaky = open("/dev/null", O_RDONLY);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_GE(leaky, 3);

    auto out = TempFile("fds");
    Process process;
    // bash lists its own descriptors from a child that holds the redirection.
    ASSERT_TRUE(process.Start("/bin/bash", { "-c", "ls /proc/$$/fd > \"$0\"", out.string() }));
    ASSERT_TRUE(process.WaitFor(5000ms));
    EXPECT_EQ(process.ExitCode(), 0);
    // Any leaked descriptor, numbered 3 or above, would add a line to this listing.
    EXPECT_EQ(ReadAll(out), "0\n1\n2\n");

    std::filesystem::remove(out);
    close(leaky);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(ProcessTest, SleeperIsKilledAtItsBound)
{
    Process process;
    ASSERT_TRUE(process.Start("/bin/sleep", { "30" }));
    const auto started = std::chrono::steady_clock::now();
    // The bounded wait expires with the program still held and its exit code unknown.
    EXPECT_FALSE(process.WaitFor(50ms));
    EXPECT_TRUE(process.IsStarted());
    EXPECT_FALSE(process.ExitCode().has_value());
    EXPECT_TRUE(process.Kill());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(process.ExitCode(), 128 + SIGKILL);
    EXPECT_FALSE(process.Kill()); // nothing held: nothing is signalled again
}

TEST(ProcessTest, OwnSessionAndItsGroupEndedTogether)
{
    auto out = TempFile("group");
    Process process;
    ASSERT_TRUE(process.Start("/bin/sh",
                              { "-c", "test \"$(cut -d' ' -f6 /proc/$$/stat)\" = $$ || exit 3; sleep 30 & echo $! > \"$0\"; wait",
                                out.string() },
                              { .newSession = true }));
    pid_t grandchild = 0;
    ASSERT_TRUE(Eventually([&] {
        std::string text = ReadAll(out);
        grandchild = text.empty() ? 0 : std::atoi(text.c_str());
        // Stopping once the child has ended lets the assertion below show its exit code, for
        // example 3.
        return grandchild > 0 || !process.IsStarted() || process.WaitFor(0ms);
    }));
    ASSERT_GT(grandchild, 0) << "the child did not lead its own session: " << process.ExitCode().value_or(-1);
    EXPECT_TRUE(Running(grandchild));
    // Kill signals the whole group, which reaches the grandchild even though it is not our child.
    EXPECT_TRUE(process.Kill());
    EXPECT_TRUE(Eventually([&] { return !Running(grandchild); }));
    std::filesystem::remove(out);
}

TEST(ProcessTest, ChildReapedElsewhereIsNeverSignalled)
{
    Process process;
    ASSERT_TRUE(process.Start("/bin/sleep", { "30" }));
    pid_t pid = process.Id();
    kill(pid, SIGKILL);
    // Once reaped here, Kill below sees ECHILD, signals nothing, and reports an exit code of -1.
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid); // the id is free for reuse from here on
    EXPECT_TRUE(process.Kill());
    EXPECT_EQ(process.ExitCode(), -1);
    EXPECT_FALSE(process.IsStarted());
}

TEST(ProcessTest, DetachedAndDestroyedProgramsRunOnAndAreReaped)
{
    // One round detaches explicitly and the other leaves it to the destructor.
    for (bool destroy : { false, true }) {
        pid_t pid = -1;
        {
            Process process;
            ASSERT_TRUE(process.Start("/bin/sleep", { "30" }));
            pid = process.Id();
            if (!destroy) {
                process.Detach();
                EXPECT_FALSE(process.IsStarted());
            }
        }
        EXPECT_TRUE(Running(pid)) << "destroyed: " << destroy;
        // The background reaper holds the id until the program ends, so this reaches our sleeper.
        kill(pid, SIGKILL);
        // Reaped in the background: not even a zombie entry stays.
        EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }))
            << "destroyed: " << destroy;
    }
}

} // namespace

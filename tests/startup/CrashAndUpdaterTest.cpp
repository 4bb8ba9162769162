// The crash handler and the updater start, each run in a probe program in its own temporary
// program folder.
#include "platform/Process.h"
#include "tests/support/Stack.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace melno;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Read from the environment on every call; the probe and the updater are both found under this
// folder's "bin".
std::string BinaryDir() { return std::getenv("MELNO_BINARY_DIR"); }
std::string ProbePath() { return BinaryDir() + "/bin/startup_probe"; }
std::string UpdaterPath() { return BinaryDir() + "/bin/Update"; }

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The mode is set after writing, so the result does not depend on the umask: an older dump written
// with 0644 stays 0644 until something replaces it.
void WriteText(const fs::path& path, const std::string& text, fs::perms mode)
{
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

// lstat reports a symlink as itself, not its target. The 07777 mask keeps the permission bits plus
// setuid, setgid and sticky, and drops the file-type bits, so a regular file with mode 0600
// compares equal to 0600u.
unsigned Mode(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// `argv` run as a user whom file modes bind, owning `folder`: as root, the user "melno-test" that
// tools/setup.sh makes (root writes into a read-only folder). Empty when that user is missing.
std::vector<std::string> AsUnprivileged(std::vector<std::string> argv, const fs::path& folder)
{
    // A process that is not root is already bound by file modes, so argv is returned unchanged and
    // the folder keeps its owner.
    if (::geteuid() != 0)
        return argv;
    const passwd* user = ::getpwnam("melno-test");
    // The folder is handed to the user so that, once a test sets it to 0500, it is still that
    // user's own folder with no write bit. A missing user or a failed chown gives an empty argv,
    // which the callers assert against.
    if (user == nullptr || ::chown(folder.c_str(), user->pw_uid, user->pw_gid) != 0)
        return {};
    // setpriv switches the real and effective ids and clears supplementary groups; "--" ends
    // setpriv's options, so the probe's own arguments pass through untouched.
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(user->pw_uid),
                               "--regid=" + std::to_string(user->pw_gid), "--clear-groups", "--"});
    return argv;
}

// The sanitizers leave these signals to our handler.
test::Process::Environment ProbeEnvironment(const fs::path& folder)
{
    const std::string leaveSignals = "handle_segv=0:handle_sigbus=0:handle_abort=0";
    // Keeps whatever options the environment already sets: "detect_leaks=0" becomes
    // "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_abort=0". An unset or empty variable
    // gives the three options alone.
    auto joined = [&](const char* name) {
        const char* current = std::getenv(name);
        return current && *current ? std::string(current) + ":" + leaveSignals : leaveSignals;
    };
    // MELNO_HOME points the probe at the temporary program folder, where it writes the dump and
    // the lock and looks for the updater.
    return {{"MELNO_HOME", folder.string()}, {"ASAN_OPTIONS", joined("ASAN_OPTIONS")},
            {"TSAN_OPTIONS", joined("TSAN_OPTIONS")}};
}

// Finds the first line reading "<name> <integer>". The leading newline in the pattern means a
// field can never match on the dump's first line. A missing field gives -1, which is exactly the
// sender value a fault case expects.
long Field(const std::string& dump, const std::string& name)
{
    std::smatch match;
    if (!std::regex_search(dump, match, std::regex("\n" + name + " (-?[0-9]+)")))
        return -1;
    return std::stol(match[1]);
}

// Who sent the signal, as the dump names it: nobody for a fault.
enum class Sender { Fault, Probe, Test };

// `steps` run after "crash-handler", so the handler is installed before anything faults. `signal`
// is checked against both the exit code and the dump's "signal N NAME" line, `onWorker` against
// whether the thread id differs from the process id, and `sender` picks the expected "sent by
// process" value.
struct CrashCase {
    const char* name;
    std::vector<std::string> steps;
    int signal;
    const char* signalName;
    bool onWorker;
    Sender sender;
};

class CrashDumpTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashDumpTest, LeavesAPrivateTextDumpAndEndsByTheSignal)
{
    const CrashCase& crash = GetParam();
    test::TempDir folder("melno-crash");
    const fs::path dump = folder.Path() / "crash.dmp";
    // A readable leftover dump lets the test see that the handler replaces the contents and
    // tightens the mode instead of appending to the old file.
    WriteText(dump, "an older dump\n", fs::perms(0644));

    std::vector<std::string> argv {ProbePath(), "crash-handler"};
    argv.insert(argv.end(), crash.steps.begin(), crash.steps.end());
    test::Process probe(argv, ProbeEnvironment(folder.Path()));
    // Only after "ready" has the probe finished its earlier steps, including installing the
    // handler; a kill sent before that could end the probe with no dump at all.
    if (crash.sender == Sender::Test) {
        ASSERT_TRUE(test::WaitUntil([&] { return probe.Output().find("ready\n") != std::string::npos; }, 10s))
            << probe.Output();
        ASSERT_EQ(::kill(probe.Pid(), crash.signal), 0);
    }
    ASSERT_TRUE(probe.WaitFor(30s)) << probe.Output();
    // A death by signal is expected as 128 plus the signal number: 139 for SIGSEGV, 134 for
    // SIGABRT.
    EXPECT_EQ(probe.ExitCode(), 128 + crash.signal) << probe.Output();

    // symlink_status makes a symlink left at the dump's path fail here, even when it points at a
    // regular file.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dump)));
    EXPECT_EQ(Mode(dump), 0600u);
    const std::string text = ReadText(dump);
    EXPECT_EQ(text.find("an older dump"), std::string::npos);
    EXPECT_NE(text.find("\nsignal " + std::to_string(crash.signal) + " " + crash.signalName + "\n"), std::string::npos)
        << text.substr(0, 400);
    const long process = Field(text, "process");
    const long thread = Field(text, "thread");
    EXPECT_EQ(process, probe.Pid());
    EXPECT_GT(thread, 0);
    // On Linux the main thread's id equals the process id, so a fault on the main thread gives
    // equal values and a fault on a worker gives different ones.
    EXPECT_EQ(thread != process, crash.onWorker) << "process " << process << " thread " << thread;
    // kill from this test names this process; abort raises the signal inside the probe, which
    // names itself; a hardware fault has no sender, so no field is expected and Field returns -1.
    const long sender = crash.sender == Sender::Test ? ::getpid() : crash.sender == Sender::Probe ? probe.Pid() : -1;
    EXPECT_EQ(Field(text, "sent by process"), sender);
    // At least two frames of the probe, then the mappings that resolve them.
    const std::regex frames("backtrace:\n(.*\\[0x[0-9a-f]+\\]\n){2,}mappings:\n[0-9a-f]+-[0-9a-f]+ ");
    // Two or more lines ending in a bracketed hex address, then "mappings:" followed by a hex
    // address range.
    EXPECT_TRUE(std::regex_search(text, frames)) << text.substr(0, 2000);
    EXPECT_NE(text.find("startup_probe\n"), std::string::npos); // the probe's own mapping
}

// Each case is named by its `name` field, which gtest uses as the instance suffix.
INSTANTIATE_TEST_SUITE_P(
    Probes, CrashDumpTest,
    ::testing::Values(CrashCase {"NullOnMainThread", {"null-main"}, SIGSEGV, "SIGSEGV", false, Sender::Fault},
                      CrashCase {"NullOnWorker", {"null-worker"}, SIGSEGV, "SIGSEGV", true, Sender::Fault},
                      CrashCase {"WorkerStackOverflow", {"overflow-worker"}, SIGSEGV, "SIGSEGV", true, Sender::Fault},
                      CrashCase {"KilledWithSegv", {"hold"}, SIGSEGV, "SIGSEGV", false, Sender::Test},
                      CrashCase {"Abort", {"abort"}, SIGABRT, "SIGABRT", false, Sender::Probe}),
    [](const auto& info) { return std::string(info.param.name); });

// The dump's path is a symlink to a file in another folder. Afterwards the target must keep both
// its contents and its mode, and the dump's path must hold a new regular file.
TEST(CrashDump, ReplacesALinkWithoutWritingThroughIt)
{
    test::TempDir folder("melno-crash");
    test::TempDir elsewhere("melno-crash-target");
    const fs::path target = elsewhere.Path() / "precious.txt";
    WriteText(target, "keep me\n", fs::perms(0644));
    fs::create_symlink(target, folder.Path() / "crash.dmp");

    test::Process probe({ProbePath(), "crash-handler", "null-main"}, ProbeEnvironment(folder.Path()));
    ASSERT_TRUE(probe.WaitFor(30s)) << probe.Output();
    EXPECT_EQ(probe.ExitCode(), 128 + SIGSEGV);
    EXPECT_EQ(ReadText(target), "keep me\n");
    EXPECT_EQ(Mode(target), 0644u);
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(folder.Path() / "crash.dmp")));
    EXPECT_NE(ReadText(folder.Path() / "crash.dmp").find("SIGSEGV"), std::string::npos);
}

TEST(CrashDump, AFolderThatRefusesTheDumpStillEndsByTheSignal)
{
    test::TempDir folder("melno-crash");
    const auto argv = AsUnprivileged({ProbePath(), "crash-handler", "null-main"}, folder.Path());
    ASSERT_FALSE(argv.empty()) << "no user \"melno-test\" to run as: tools/setup.sh makes it";
    // With 0500 the unprivileged owner can list the folder but create nothing in it, so the
    // handler cannot write any dump.
    fs::permissions(folder.Path(), fs::perms(0500));
    test::Process probe(argv, ProbeEnvironment(folder.Path()));
    ASSERT_TRUE(probe.WaitFor(30s)) << probe.Output();
    // Write access comes back as soon as the probe has ended, before any of the checks below.
    fs::permissions(folder.Path(), fs::perms(0700));
    EXPECT_EQ(probe.ExitCode(), 128 + SIGSEGV);
    EXPECT_FALSE(fs::exists(folder.Path() / "crash.dmp"));
}

// The updater's runs as its stand-in records them.
std::vector<std::string> Runs(const fs::path& log)
{
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// `place` builds whatever sits at the probe's Update path before it starts; `runs` says whether
// that candidate should be started.
struct UpdaterCase {
    const char* name;
    std::function<void(const fs::path& update)> place;
    bool runs;
};

class UpdaterStartTest : public ::testing::TestWithParam<UpdaterCase> {};

TEST_P(UpdaterStartTest, RunsOnlyARegularExecutableFile)
{
    const UpdaterCase& updater = GetParam();
    test::TempDir folder("melno-update");
    test::TempDir logs("melno-update-log");
    const fs::path log = logs.Path() / "runs.txt";
    updater.place(folder.Path() / "Update");

    auto environment = ProbeEnvironment(folder.Path());
    environment["MELNO_UPDATE_LOG"] = log.string();
    test::Process probe({ProbePath(), "update"}, environment);
    ASSERT_TRUE(probe.WaitFor(10s)) << probe.Output();
    // A refused start is not an error: the probe ends with 0 either way and only its message
    // differs.
    EXPECT_EQ(probe.ExitCode(), 0) << probe.Output();
    if (!updater.runs) {
        EXPECT_NE(probe.Output().find("updater not started\n"), std::string::npos) << probe.Output();
        // No log file at all proves that nothing ran, not even briefly.
        EXPECT_FALSE(fs::exists(log));
        return;
    }
    EXPECT_NE(probe.Output().find("updater started\n"), std::string::npos) << probe.Output();
    // The probe's output closes only once the updater has ended too, so its run is complete here.
    const auto runs = Runs(log);
    // Exactly one line: the start happened once and was not repeated.
    ASSERT_EQ(runs.size(), 1u);
    // No arguments, and nothing of ours but the standard descriptors.
    EXPECT_TRUE(std::regex_match(runs[0], std::regex("run pid [0-9]+ args 0 fds 0,1,2"))) << runs[0];
}

// Only "Executable" is expected to start. The other cases are absent, a copy with its execute bits
// dropped, a directory, and a script text file with mode 0755.
INSTANTIATE_TEST_SUITE_P(
    Placements, UpdaterStartTest,
    ::testing::Values(
        UpdaterCase {"Executable", [](const fs::path& update) { fs::copy_file(UpdaterPath(), update); }, true},
        UpdaterCase {"Missing", [](const fs::path&) {}, false},
        UpdaterCase {"NotExecutable",
                     [](const fs::path& update) {
                         fs::copy_file(UpdaterPath(), update);
                         fs::permissions(update, fs::perms(0644));
                     },
                     false},
        UpdaterCase {"Folder", [](const fs::path& update) { fs::create_directory(update); }, false},
        UpdaterCase {"NotAProgram",
                     [](const fs::path& update) { WriteText(update, "echo not run\n", fs::perms(0755)); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The instance lock is the process's own: neither the updater it started nor anything else keeps
// it once the process has ended.
TEST(InstanceLock, ALongRunningUpdaterDoesNotKeepTheLockOfTheProgramThatStartedIt)
{
    test::TempDir folder("melno-update");
    test::TempDir logs("melno-update-log");
    const fs::path log = logs.Path() / "runs.txt";
    fs::copy_file(UpdaterPath(), folder.Path() / "Update");
    auto environment = ProbeEnvironment(folder.Path());
    environment["MELNO_UPDATE_LOG"] = log.string();
    // Keeps the updater running for thirty seconds, longer than the lock checks below need, so it
    // is still alive while later probes take the lock.
    environment["MELNO_UPDATE_STAY_MS"] = "30000";

    // Not captured: the updater inherits the probe's output and outlives it.
    std::vector<std::string> argv {"/usr/bin/env"};
    // The environment is passed as arguments to /usr/bin/env, since Start is given here only a
    // program and its arguments.
    for (const auto& [name, value] : environment)
        argv.push_back(name + "=" + value);
    argv.insert(argv.end(), {ProbePath(), "lock", "update"});
    {
        // The block ends `first` before the lock is tried again.
        platform::Process first;
        ASSERT_TRUE(first.Start(argv[0], {argv.begin() + 1, argv.end()}));
        ASSERT_TRUE(first.WaitFor(10s));
        EXPECT_EQ(first.ExitCode(), 0);
    }
    // The probe can end before the updater has written its log line, so the test polls until the
    // run appears.
    ASSERT_TRUE(test::WaitUntil([&] { return Runs(log).size() == 1; }, 10s));
    std::smatch match;
    const std::string run = Runs(log)[0];
    ASSERT_TRUE(std::regex_match(run, match, std::regex("run pid ([0-9]+) args 0 fds 0,1,2"))) << run;
    // The updater's pid comes from its own log line; it is used to watch the process and to end it
    // at the end.
    const int updater = std::stoi(match[1]);
    EXPECT_TRUE(test::ProcessAlive(updater));

    test::Process next({ProbePath(), "lock"}, environment);
    ASSERT_TRUE(next.WaitFor(10s));
    // "lock created" while the updater started by the first probe is still alive shows that the
    // updater does not hold the lock.
    EXPECT_EQ(next.Output(), "lock created\n");
    EXPECT_TRUE(test::ProcessAlive(updater)); // still running while the next start got the lock

    test::Process third({ProbePath(), "lock"}, environment);
    ASSERT_TRUE(third.WaitFor(10s));
    // `next` has ended by now, so a third start must also find the lock free.
    EXPECT_EQ(third.Output(), "lock created\n");

    ::kill(updater, SIGTERM);
    // The updater is ended here, not left to run out its thirty seconds after the test.
    EXPECT_TRUE(test::WaitUntil([&] { return !test::ProcessAlive(updater); }, 10s));
}

TEST(InstanceLock, IsHeldWhileItsHolderRuns)
{
    test::TempDir folder("melno-lock");
    const auto environment = ProbeEnvironment(folder.Path());
    test::Process holder({ProbePath(), "lock", "hold"}, environment);
    // Both lines are required: "ready" comes only after the lock step, so the lock is held from
    // here on.
    ASSERT_TRUE(test::WaitUntil([&] { return holder.Output() == "lock created\nready\n"; }, 10s)) << holder.Output();
    // The lock file in the program folder has mode 0600.
    EXPECT_EQ(Mode(folder.Path() / "MelnoMainPC"), 0600u);

    test::Process second({ProbePath(), "lock"}, environment);
    ASSERT_TRUE(second.WaitFor(10s));
    EXPECT_EQ(second.Output(), "lock already held\n");

    holder.Kill(); // the kernel drops a dead holder's lock
    test::Process after({ProbePath(), "lock"}, environment);
    ASSERT_TRUE(after.WaitFor(10s));
    EXPECT_EQ(after.Output(), "lock created\n");
}

// The folder is 0500 for its unprivileged owner and holds no lock file, so the lock file cannot be
// created and the probe must report "lock unavailable".
TEST(InstanceLock, AFolderWithoutALockFileIsUnavailable)
{
    test::TempDir folder("melno-lock");
    const auto argv = AsUnprivileged({ProbePath(), "lock"}, folder.Path());
    ASSERT_FALSE(argv.empty()) << "no user \"melno-test\" to run as: tools/setup.sh makes it";
    fs::permissions(folder.Path(), fs::perms(0500));
    test::Process probe(argv, ProbeEnvironment(folder.Path()));
    ASSERT_TRUE(probe.WaitFor(10s));
    fs::permissions(folder.Path(), fs::perms(0700));
    EXPECT_EQ(probe.Output(), "lock unavailable\n");
}

} // namespace

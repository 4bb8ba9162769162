/*
 * Test helpers for the storage code: a temporary folder made with mkdtemp and removed recursively,
 * and a fixture that changes its database file through the wrapper. A runner spawns a program with
 * its standard output on a pipe, and the sqlite3 reader is built on it. A recorder installs its
 * own storage reporter for its lifetime.
 */
#include "services/storage/testing/StorageTesting.h"

#include "services/storage/CppSQLite3.h"
#include "services/storage/StorageReport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to the child so it runs with the test's environment, including variables the tests set.
extern char** environ;

namespace storage_testing {

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "melno-storage-XXXXXX").string();
    // mkdtemp replaces the six X in place, so pattern ends up holding the created folder's name.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // Errors are ignored because a destructor must not throw.
    std::filesystem::remove_all(m_path, ignored);
}

DbFileTest::DbFileTest(const std::string& fileName)
    : m_file(m_folder.File(fileName))
{
}

void DbFileTest::Change(const std::string& sql)
{
    CppSQLite3DB db;
    db.Open(m_file);
    db.Execute(sql);
}

ProgramResult RunProgram(const std::vector<std::string>& arguments)
{
    ProgramResult result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0]. The strings in arguments outlive the call, which the
    // const_cast relies on.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that read returns 0 once the child exits.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return result;
    }
    // Bounded: the child is killed when it prints nothing for 20 seconds.
    char buffer[4096];
    for (;;) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        // A timeout or a poll failure kills the child; waitpid below then reaps it, and the status
        // becomes -1.
        if (poll(&fd, 1, 20000) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Sqlite(const std::string& file, const std::string& sql)
{
    // Opened read-only so that the check cannot change the file under test.
    ProgramResult result = RunProgram({"sqlite3", "-readonly", "-batch", "-noheader", "-list", file, sql});
    EXPECT_EQ(result.status, 0) << "sqlite3 failed on: " << sql;
    if (!result.output.empty() && result.output.back() == '\n')
        result.output.pop_back();
    return result.output;
}

ReportRecorder::ReportRecorder()
{
    SetStorageReporter([this](const std::string& text) {
        // The lock guards reports that may arrive on other threads while Reports copies them.
        std::lock_guard guard(m_lock);
        m_reports.push_back(text);
    });
}

ReportRecorder::~ReportRecorder()
{
    // Installs an empty reporter so that no report reaches this object after it is gone.
    SetStorageReporter({});
}

std::vector<std::string> ReportRecorder::Reports() const
{
    std::lock_guard guard(m_lock);
    return m_reports;
}

void UseUnreachableSessionBus()
{
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/melno-test-bus", 1);
    unsetenv("DISPLAY");
}

} // namespace storage_testing

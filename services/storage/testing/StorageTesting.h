#pragma once
// Helpers of the storage tests: a temporary folder, a fixture around one database file, the sqlite3
// program as an independent reader, and a recorder of the reports the storage code makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace storage_testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// A test of one database file, named fileName, in a fresh folder.
class DbFileTest : public testing::Test {
protected:
    explicit DbFileTest(const std::string& fileName);

    // Writes a statement with the wrapper, as another program changing the file would.
    void Change(const std::string& sql);

    TempFolder m_folder;
    std::string m_file;
};

// Runs the sqlite3 program on the file with one SQL text and returns what it printed (rows on
// lines, fields separated by "|"), without the last line break. Fails the test when it cannot run.
std::string Sqlite(const std::string& file, const std::string& sql);

// Runs a program with arguments (no shell) and returns its exit status and standard output.
struct ProgramResult {
    int status = -1;
    std::string output;
};
ProgramResult RunProgram(const std::vector<std::string>& arguments);

// Records every report while it lives.
class ReportRecorder {
public:
    ReportRecorder();
    ~ReportRecorder();
    std::vector<std::string> Reports() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_reports;
};

// Points the session bus at an address where nothing listens, so no Secret Service is reachable and
// the tests never touch the keyring of the user who runs them.
void UseUnreachableSessionBus();

} // namespace storage_testing

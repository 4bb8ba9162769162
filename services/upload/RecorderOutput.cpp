/*
 * Finds the recording and recorder output folders, opens a recording only when it is a regular
 * file beneath one of them, and lists a slice folder in slice order. It also clears the recorder
 * output of slice folders that no pending upload needs. The pending names come from the UPLOADING
 * tables of every "…upload.db" file, each opened read-only. If any of those files cannot be read,
 * cleaning stops and deletes nothing.
 */
#include "services/upload/RecorderOutput.h"

#include "services/storage/CUSERDB.h"
#include "services/storage/StoragePaths.h"

#include "runtime/Log.h"
#include "runtime/StringUtil.h"

#include "platform/PrivateFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "upload";

// Opens read-only and waits up to 60 s on a busy database. Returns false on any SQLite error, so
// the caller never deletes on a partial list.
bool ReadPendingNames(const fs::path& file, std::vector<std::string>& names)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // The handle is closed even when the open fails, since SQLite may still have allocated it.
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 60000);
    sqlite3_stmt* statement = nullptr;
    bool ok = sqlite3_prepare_v2(db, "select UUID from UPLOADING", -1, &statement, nullptr) == SQLITE_OK;
    int step = SQLITE_DONE;
    while (ok && (step = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        names.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    // The read is good only if stepping ended at SQLITE_DONE; a step error fails it.
    ok = ok && step == SQLITE_DONE;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

// The leading decimal number of a slice name; names without one sort after those with one.
std::pair<bool, unsigned long long> LeadingNumber(const std::string& name)
{
    std::size_t digits = 0;
    // At most 19 digits, so the value fits in unsigned long long; for "12_a.ts" this gives 12.
    while (digits < name.size() && digits < 19 && name[digits] >= '0' && name[digits] <= '9')
        ++digits;
    if (digits == 0)
        return {false, 0};
    return {true, std::stoull(name.substr(0, digits))};
}

} // namespace

std::string GetRecorderOutputDir() { return GetAppDirectory() + "ffpegOutPut"; }

std::string GetRecordingDir() { return GetAppDirectory() + "VideoFolder"; }

int OpenRecording(const std::string& path)
{
    // The recording folder is tried first, then the recorder output; the first descriptor obtained
    // wins.
    for (const std::string& folder : {GetRecordingDir(), GetRecorderOutputDir()}) {
        const int fd = platform::OpenRegularFileBeneath(folder, path);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

bool IsPlainUploadName(const std::string& name)
{
    // Accepts 1 to 80 letters, digits, '-' or '_', so no dot or slash can appear.
    if (name.empty() || name.size() > 80)
        return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

bool OpenUserUploadDatabase(const std::string& userId)
{
    const auto path = UploadDatabasePath(userId);
    if (!path)
        return false;
    std::error_code ignored;
    // Folder creation errors are ignored; a failure shows up in OpenFile's result.
    fs::create_directories(path->parent_path(), ignored);
    return CUSERDB::Instance().OpenFile(path->string());
}

bool ListPendingUploadNames(std::vector<std::string>& names)
{
    std::error_code error;
    fs::directory_iterator it(DatabaseFolder(), error);
    // A missing database folder means nothing is pending; any other error returns false.
    if (error)
        return error == std::errc::no_such_file_or_directory;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        const std::string suffix = "upload.db";
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        if (!entry.is_regular_file(error))
            continue;
        // One unreadable database fails the whole listing, so CleanRecorderOutput deletes nothing.
        if (!ReadPendingNames(entry.path(), names)) {
            LOG_ERROR(kTag, "cannot read the pending uploads of %s", name.c_str());
            return false;
        }
    }
    return true;
}

bool CleanRecorderOutput()
{
    std::vector<std::string> pending;
    if (!ListPendingUploadNames(pending)) {
        LOG_ERROR(kTag, "recorder output left as it is: pending uploads unknown");
        return false;
    }
    const std::set<std::string> keep(pending.begin(), pending.end());
    const std::string folder = GetRecorderOutputDir();
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // Skips hidden entries and the names of pending uploads; a "<uuid>.cutting" folder matches
        // no name and is removed.
        if (name.empty() || name[0] == '.' || keep.count(name) != 0)
            continue;
        std::error_code kind;
        // Only folders are removed; plain files in the output folder stay.
        if (entry.is_directory(kind)) { // a link to a folder is removed as a link
            LOG_INFO(kTag, "removing stale slice folder %s", name.c_str());
            DeleteDirectoryTree(entry.path().string());
        }
    }
    return true;
}

std::vector<std::string> ListSlices(const std::string& folder)
{
    std::vector<std::string> names;
    ListFolderFiles(folder, names, true);
    // Numbered names come first, ordered by number, then unnumbered ones; ties fall back to plain
    // string order. So "2.ts", "10.ts", "a.ts" stay in that order.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const auto na = LeadingNumber(a), nb = LeadingNumber(b);
        if (na.first != nb.first)
            return na.first;
        if (na.first && na.second != nb.second)
            return na.second < nb.second;
        return a < b;
    });
    return names;
}

// Helpers of the upload tests: windows that record posts and reports, short waits, sample files in
// the test's program folder, and the rows of a user's upload database read on a connection of
// their own.
#pragma once

#include "services/storage/CUSERDB.h"
#include "services/storage/StoragePaths.h"
#include "services/upload/CCVCUPLOAD.h"
#include "services/upload/testing/UploadHome.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace upload_testing {

using namespace std::chrono_literals;

class RecordingWindows : public IUploadWindows {
public:
    struct Post {
        char target; // 'M' main window, 'H' hall
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Post&) const = default;
    };
    void PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) override { Add({'M', message, wParam, lParam}); }
    void PostToHall(UINT message, WPARAM wParam, LPARAM lParam) override { Add({'H', message, wParam, lParam}); }
    void Report(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.push_back(text);
    }
    std::vector<Post> Posts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posts;
    }
    std::vector<std::string> Reports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }

private:
    void Add(Post post)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_posts.push_back(post);
    }
    mutable std::mutex m_mutex;
    std::vector<Post> m_posts;
    std::vector<std::string> m_reports;
};

inline UploadTimings FastTimings()
{
    return {std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(2000)};
}

// Samples are recordings: pages upload only files beneath the recording folder.
inline std::filesystem::path Samples() { return Home() / "VideoFolder" / "samples"; }

inline std::string WriteSample(const std::string& relative, const std::string& content)
{
    const std::filesystem::path path = Samples() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
}

// A file of `size` bytes whose byte i is (i * 31 + i / 4096) & 0xFF.
inline std::string WriteSizedSample(const std::string& relative, std::size_t size)
{
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 31 + i / 4096) & 0xFF);
    return WriteSample(relative, content);
}

inline std::vector<TUploadTask> Rows(int userId, bool finished)
{
    std::filesystem::create_directories(DatabaseFolder());
    CUSERDB database;
    database.OpenFile(UploadDatabasePath(std::to_string(userId))->string());
    std::vector<TUploadTask> rows;
    if (finished)
        database.ListUploadend(rows);
    else
        database.ListUploading(rows);
    return rows;
}
inline std::vector<TUploadTask> Uploading(int userId) { return Rows(userId, false); }

// Stores an UPLOADING row for `row` with this progress, as an earlier run would have left it.
inline void StoreUploading(int userId, const TUploadTask& row, int percent, int lastSlice)
{
    std::filesystem::create_directories(DatabaseFolder());
    CUSERDB database;
    database.OpenFile(UploadDatabasePath(std::to_string(userId))->string());
    database.InsertUploading(row);
    database.UpdateUploadingProgress(row, percent, lastSlice);
}
inline std::vector<TUploadTask> Uploadend(int userId) { return Rows(userId, true); }

inline const TUploadTask* Find(const std::vector<TUploadTask>& tasks, const std::string& uuid)
{
    for (const TUploadTask& task : tasks)
        if (task.UUID == uuid)
            return &task;
    return nullptr;
}

// Holds requests in a handler until released; every wait is bounded.
class Gate {
public:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, 20s, [&] { return m_open; });
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    ~Gate() { Open(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace upload_testing

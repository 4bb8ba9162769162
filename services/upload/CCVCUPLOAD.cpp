/*
 * Runs uploads on pool workers and keeps two lists under m_lock: m_queue holds tasks added but not
 * yet taken by a worker, and m_list holds the tasks shown, with their status and progress. AddTask
 * puts a task at the queue's front, stores its row and hands the pool an operator, named by the
 * uuid, whose event calls Run. Run moves the oldest matching queue entry into the list and uploads
 * a slice folder or a whole file. Progress goes to the list and the row. The pool tracks running
 * operators so stops and the destructor can cancel them.
 */
#include "services/upload/CCVCUPLOAD.h"

#include "services/http/ApiHost.h"
#include "services/storage/StoragePaths.h"

#include "runtime/Log.h"
#include "runtime/StringUtil.h"

#include "platform/Thread.h"


#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kTag = "upload";

// The key of a task; the path is left out, so entries for one upload with different paths still
// match.
bool SameTask(const TUploadTask& a, const TUploadTask& b)
{
    return a.TYPE == b.TYPE && a.RELATEID == b.RELATEID && a.UUID == b.UUID;
}

bool SameTaskAndPath(const TUploadTask& a, const TUploadTask& b)
{
    return SameTask(a, b) && a.CLIENTPATH == b.CLIENTPATH;
}

bool IsSliceFolderType(const std::string& type) { return type == "LS" || type == "OV"; }

// The first slice a resumed folder upload still has to send. LastSliceIndex holds the index of the
// slice stored last as sent, and 0 both for a task that sent nothing and for one that sent slice 0;
// the stored percent tells them apart (it stays 0 until a slice has gone through).
int FirstUnsentSlice(const TUploadTask& task) { return task.TEMPO == 0 ? 0 : task.LastSliceIndex + 1; }

} // namespace

// ---- pool ----

TBroltOperator::TBroltOperator(std::string name, TBroltUploadPool* pool)
    : m_name(std::move(name))
    , m_pool(pool)
{
}

// Registering before firing lets a cancel reach the operator while Run works. A std::exception
// from the handler is only logged, so unregistering and setting m_ended still happen.
void TBroltOperator::Execute(void*)
{
    m_threadId = platform::GetCurrentThreadId();
    m_pool->RegisterRunning(this);
    try {
        m_event.Fire(this);
    } catch (const std::exception& error) {
        LOG_ERROR(kTag, "upload %s ended by an exception: %s", m_name.c_str(), error.what());
    }
    m_pool->UnregisterRunning(this);
    m_ended->Set();
}

void TBroltOperator::Release() { delete this; }

void TBroltUploadPool::RegisterRunning(TBroltOperator* op)
{
    std::lock_guard<std::mutex> lock(m_runningMutex);
    // The name and handles are copied so CancelByName can use them after the lock is released.
    // Once CancelAll has run, an operator that registers later is cancelled at once.
    m_running.push_back({op, op->Name(), op->CancelHandle(), op->EndedHandle()});
    if (m_cancelAll)
        op->Cancel().Cancel();
}

void TBroltUploadPool::UnregisterRunning(TBroltOperator* op)
{
    std::lock_guard<std::mutex> lock(m_runningMutex);
    for (auto it = m_running.begin(); it != m_running.end(); ++it) {
        if (it->op == op) {
            m_running.erase(it);
            return;
        }
    }
}

bool TBroltUploadPool::CancelByName(const std::string& name, std::chrono::milliseconds grace)
{
    // Cancelling and waiting happen outside the lock, because an ending worker needs the lock to
    // unregister; holding it would make each wait last the full grace.
    std::vector<Running> targets;
    {
        std::lock_guard<std::mutex> lock(m_runningMutex);
        // Every operator of that name: a second one queued for a running task may be listed first.
        for (const Running& running : m_running) {
            if (running.name == name)
                targets.push_back(running);
        }
    }
    for (Running& target : targets)
        target.cancel->Cancel();
    for (Running& target : targets) {
        if (!target.ended->WaitFor(grace))
            LOG_WARN(kTag, "upload %s still ending after its stop", name.c_str());
    }
    // True when at least one operator of that name was running, even if one outlived its grace.
    return !targets.empty();
}

void TBroltUploadPool::CancelAll()
{
    std::lock_guard<std::mutex> lock(m_runningMutex);
    // The flag lets RegisterRunning cancel operators that start after this call.
    m_cancelAll = true;
    for (Running& target : m_running)
        target.cancel->Cancel();
}

int TBroltUploadPool::RunningCount() const
{
    std::lock_guard<std::mutex> lock(m_runningMutex);
    return static_cast<int>(m_running.size());
}

// ---- manager ----

CCVCUPLOAD::CCVCUPLOAD(IUploadWindows& windows, UploadTimings timings)
    : m_windows(windows)
    , m_timings(timings)
{
}

CCVCUPLOAD::~CCVCUPLOAD()
{
    // A worker registers as running before Run looks at m_closing, so each one either sees the flag
    // or is cancelled below; one registering later is cancelled as it registers.
    m_closing = true;
    m_pool.ClearTasks();
    m_pool.CancelAll();
    // The workers use this object until they end: a cancelled transfer ends within about a second,
    // a follow-up call within its HTTP bound. None is left running on a freed manager.
    m_pool.StopAndJoinAll();
}

std::shared_ptr<CUSERDB> CCVCUPLOAD::Database(int userId)
{
    std::lock_guard<std::mutex> lock(m_databaseMutex);
    // Opened databases are kept per user. A failed open is not kept, so the next call tries again.
    if (auto it = m_databases.find(userId); it != m_databases.end())
        return it->second;
    const auto path = UploadDatabasePath(std::to_string(userId));
    if (!path)
        return nullptr;
    std::error_code ignored;
    // A folder that cannot be made is ignored here; opening the file then fails and nullptr is
    // returned.
    std::filesystem::create_directories(path->parent_path(), ignored);
    auto database = std::make_shared<CUSERDB>();
    if (!database->OpenFile(path->string()))
        return nullptr;
    m_databases[userId] = database;
    return database;
}

void CCVCUPLOAD::LoadTasksOnce(int userId)
{
    {
        std::lock_guard<std::mutex> lock(m_databaseMutex);
        if (m_loaded[userId])
            return;
    }
    // Database takes m_databaseMutex itself, so the lock above has to be released first.
    auto database = Database(userId);
    if (!database)
        return;
    std::vector<TUploadTask> rows;
    database->ListUploading(rows);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Rows are added in reverse order, and STATUS is reset to 0 because no worker runs them
        // yet. m_loaded is set only after the rows were read, so a user whose database could not
        // be opened is tried again next time.
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            row->STATUS = 0;
            m_list.push_back({*row, userId});
        }
    }
    std::lock_guard<std::mutex> lock(m_databaseMutex);
    m_loaded[userId] = true;
}

// The caller holds m_lock. Returns the first entry with that type, relate id and uuid.
CCVCUPLOAD::Listed* CCVCUPLOAD::FindListed(const std::string& type, int relateId, const std::string& uuid)
{
    for (Listed& listed : m_list) {
        if (listed.task.TYPE == type && listed.task.RELATEID == relateId && listed.task.UUID == uuid)
            return &listed;
    }
    return nullptr;
}

int CCVCUPLOAD::ListedCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_list.size());
}

void CCVCUPLOAD::AddTask(int userId, const std::string& type, int relateId, const std::string& uuid,
                         const std::string& clientPath, const std::string& subordinate)
{
    LoadTasksOnce(userId);
    TUploadTask task;
    task.TYPE = type;
    task.RELATEID = relateId;
    task.UUID = uuid;
    task.CLIENTPATH = clientPath;
    task.SUBORDINATE = subordinate;
    task.UPLODTIME = FormatTimeMonthDay(std::time(nullptr));
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // New tasks go to the front, so the oldest entry of a key is the last in the queue.
        m_queue.insert(m_queue.begin(), {task, userId});
    }
    if (auto database = Database(userId))
        database->InsertUploading(task);

    // Named by the uuid so that StopTask and DeleteTask can cancel it by name.
    auto* op = new TBroltOperator(uuid, &m_pool);
    op->task = task;
    op->userId = userId;
    op->Event().Add(this, static_cast<void (CCVCUPLOAD::*)(void*)>(&CCVCUPLOAD::Run));
    m_pool.AddTask(op);
    m_windows.PostToMainWindow(kUploadListMessage, 1, 0);
}

void CCVCUPLOAD::Run(void* argument)
{
    auto* op = static_cast<TBroltOperator*>(argument);
    if (m_closing)
        return;
    TUploadTask task;
    int startSlice = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // This operator's own task: the oldest queued entry with its key.
        auto queued = m_queue.end();
        // Keeps the last match, which is the oldest because AddTask inserts at the front.
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            if (it->userId == op->userId && SameTaskAndPath(it->task, op->task))
                queued = it;
        }
        // No entry means another operator of the same key has already taken it.
        if (queued == m_queue.end())
            return;
        task = queued->task;
        Listed* listed = FindListed(task.TYPE, task.RELATEID, task.UUID);
        if (listed != nullptr && listed->task.STATUS == 1) {
            m_queue.erase(queued); // already uploading on another worker
            return;
        }
        if (listed != nullptr) {
            listed->task.STATUS = 1;
            // A task already listed, whether loaded or stopped earlier, resumes. With TEMPO 30 and
            // LastSliceIndex 4 it starts at slice 5; with TEMPO 0 it starts at slice 0.
            startSlice = FirstUnsentSlice(listed->task);
        } else {
            Listed entry{task, op->userId};
            entry.task.STATUS = 1;
            m_list.push_back(entry);
        }
        m_queue.erase(queued);
        NotifyCount(static_cast<int>(m_list.size()));
    }

    UploadJob job{task, op->userId, Database(op->userId), &op->Cancel()};
    // The upload starts only when the taskDelay wait returns false; a true result skips the
    // upload.
    if (!job.WaitCancelled(m_timings.taskDelay)) {
        // Without a database the task is marked failed (4).
        if (!job.database)
            Fail(job, 4);
        else if (IsSliceFolderType(task.TYPE))
            UploadDirectory(job, startSlice);
        else
            UploadFile(job);
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Listed* listed = FindListed(task.TYPE, task.RELATEID, task.UUID);
        // A finished upload has left the list, and a stop sets status 2 or cancels the job, so
        // status 1 here means the upload path set no result.
        if (listed != nullptr && listed->task.STATUS == 1 && !job.Cancelled()) {
            LOG_ERROR(kTag, "upload %s ended without a result; marked failed", task.UUID.c_str());
            listed->task.STATUS = 4;
        }
    }
    NotifyDone();
}

void CCVCUPLOAD::NotifyCount(int listed) { m_windows.PostToHall(kUploadCountMessage, 0, listed); }

void CCVCUPLOAD::NotifyDone()
{
    // The main window hears 0 only when no task is listed any more.
    if (ListedCount() == 0)
        m_windows.PostToMainWindow(kUploadListMessage, 0, 0);
}

// Type and path are not compared. Only a running task (status 1) becomes stopped (2) and is
// cancelled; the others stay as they are.
void CCVCUPLOAD::StopTask(const std::string&, int relateId, const std::string& uuid, const std::string&)
{
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (Listed& listed : m_list) {
            if (listed.task.RELATEID == relateId && listed.task.UUID == uuid) {
                if (listed.task.STATUS == 1) {
                    listed.task.STATUS = 2;
                    running = true;
                }
                break;
            }
        }
    }
    if (running)
        m_pool.CancelByName(uuid, m_timings.cancelGrace);
}

BOOL CCVCUPLOAD::DeleteTask(const std::string& type, int relateId, const std::string& uuid,
                            const std::string& clientPath)
{
    bool running = false;
    int userId = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Listed* found = nullptr;
        for (Listed& listed : m_list) {
            if (listed.task.RELATEID == relateId && listed.task.UUID == uuid) {
                found = &listed;
                break;
            }
        }
        if (found == nullptr)
            return TRUE;
        running = found->task.STATUS == 1;
        // Setting status 2 before the cancel keeps Run's final check from marking the task failed.
        found->task.STATUS = 2;
        userId = found->userId;
    }
    if (running)
        m_pool.CancelByName(uuid, m_timings.cancelGrace);

    TUploadTask key;
    key.TYPE = type;
    key.RELATEID = relateId;
    key.UUID = uuid;
    key.CLIENTPATH = clientPath;
    // When the cancel is not reported, the entry stays listed with status 2 and its database row
    // stays too.
    if (!ReportUploadCancel(key))
        return FALSE;
    if (auto database = Database(userId))
        database->DeleteUploading(key);
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (it->task.RELATEID == relateId && it->task.UUID == uuid) {
            m_list.erase(it);
            break;
        }
    }
    return TRUE;
}

void CCVCUPLOAD::UpdateProgress(const UploadJob& job, int percent, int sliceIndex)
{
    UpdateListedProgress(job, percent, sliceIndex);
    if (job.database)
        job.database->UpdateUploadingProgress(job.task, percent, sliceIndex);
}

void CCVCUPLOAD::UpdateListedProgress(const UploadJob& job, int percent, int sliceIndex)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (Listed& listed : m_list) {
        if (SameTaskAndPath(listed.task, job.task)) {
            // A percent from 0 to 100 fits the byte unchanged.
            listed.task.TEMPO = static_cast<std::uint8_t>(percent & 0xFF);
            listed.task.LastSliceIndex = sliceIndex;
        }
    }
}

// ---- whole-file progress ----

FileProgress::FileProgress(CCVCUPLOAD& manager, const UploadJob& job, std::chrono::milliseconds rowInterval)
    : m_manager(manager)
    , m_job(job)
    , m_rowInterval(rowInterval)
    , m_rowWritten(std::chrono::steady_clock::now())
{
}

void FileProgress::OnPiece(std::uint64_t sent, std::uint64_t total)
{
    // An integer percent: 1 of 3 bytes sent gives 33.
    m_percent = static_cast<int>(sent * 100 / total);
    m_manager.UpdateListedProgress(m_job, m_percent, 0);
    const auto now = std::chrono::steady_clock::now();
    // The list follows every piece. The row is written only at 100, or when the percent changed
    // and rowInterval has passed since the last write.
    if (m_percent == 100 || (m_percent != m_rowPercent && now - m_rowWritten >= m_rowInterval))
        WriteRow(now);
}

void FileProgress::Flush()
{
    // Writes a percent that the interval held back.
    if (m_percent != m_rowPercent)
        WriteRow(std::chrono::steady_clock::now());
}

void FileProgress::WriteRow(std::chrono::steady_clock::time_point now)
{
    if (m_job.database)
        m_job.database->UpdateUploadingProgress(m_job.task, m_percent, 0);
    m_rowPercent = m_percent;
    m_rowWritten = now;
    // Counted even without a database, just as the row percent and time are updated.
    ++m_rowWrites;
}

void CCVCUPLOAD::SetTaskStatus(const TUploadTask& key, int status)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (Listed& listed : m_list) {
        // Matches the key without the path and sets every matching entry.
        if (SameTask(listed.task, key))
            listed.task.STATUS = status;
    }
}

void CCVCUPLOAD::Fail(const UploadJob& job, int status)
{
    // A cancelled job keeps the status its stop set.
    if (!job.Cancelled())
        SetTaskStatus(job.task, status);
}

void CCVCUPLOAD::RemoveTask(const TUploadTask& key)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (SameTaskAndPath(it->task, key)) {
            m_list.erase(it);
            return;
        }
    }
}

void CCVCUPLOAD::MoveToFinished(const UploadJob& job)
{
    TUploadTask finished = job.task;
    finished.UPLODTIME = FormatTimeMonthDay(std::time(nullptr));
    // The finished row, stamped with the time of finishing, is written before the uploading row is
    // deleted and the list entry removed.
    job.database->InsertUploadend(finished);
    job.database->DeleteUploading(job.task);
    RemoveTask(job.task);
}

void CCVCUPLOAD::SetPieceProgressForTest(std::function<void(const UploadJob&, int)> progress)
{
    m_pieceProgress = std::move(progress);
}

std::vector<TUploadTask> CCVCUPLOAD::ListedTasks(int userId) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<TUploadTask> tasks;
    for (const Listed& listed : m_list) {
        if (listed.userId == userId)
            tasks.push_back(listed.task);
    }
    return tasks;
}

int CCVCUPLOAD::QueuedCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_queue.size());
}

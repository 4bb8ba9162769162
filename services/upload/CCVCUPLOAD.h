#pragma once
// The upload manager: queues the user's uploads, runs them on a pool of at most three workers,
// keeps the list of unfinished tasks that the upload page shows, records every task in the user's
// upload database ("<user id>upload.db": UPLOADING, UPLOADEND) so that unfinished uploads survive a
// restart, and posts 4001 and 1125 when the list changes.
//
// Threads: AddTask, StopTask, DeleteTask and the list operations run on the UI thread; Run and the
// transfers run on the pool's workers. The manager lock guards the queue and the list and is held
// only for list work, never across a transfer, a wait or an HTTP call.
//
// How it stays safe:
// - each pool operator runs the task it was made for (never simply the back of the queue, so
//   stopping one upload cannot stop another);
// - a stop is cooperative: the worker's cancel token ends its wait, transfer or slice loop; no
//   worker is killed (one could die holding the database lock);
// - StopTask and DeleteTask release the manager lock before waiting for a worker or calling the
//   server;
// - tasks belong to the page user who added them: each user has an upload database of their own,
//   the lists show only that user's tasks, and a second user's unfinished tasks are loaded too;
// - a task never stays at status 1 after its worker is done, and a stopped task keeps status 2;
// - the manager outlives its workers: its destructor cancels every running transfer (each ends at
//   its own abort) and then waits for every worker to end;
// - a page uploads only recordings: the local file must be a regular file beneath the recording
//   folder or the recorder output folder, opened there without following links or waiting on a FIFO;
// - the slice folder's name (UUID) must be a plain name, fields with line breaks or over their
//   limit are refused (status 4), and a non-2xx reply to a whole-file upload is a failure.
#include "services/storage/CUSERDB.h"
#include "services/storage/TUploadTask.h"
#include "services/upload/CancelToken.h"
#include "services/upload/UploadTransfer.h"
#include "services/upload/UploadWindows.h"

#include "runtime/BroltThread.h"

#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The manager's waits, shortened by tests.
struct UploadTimings {
    std::chrono::milliseconds taskDelay{3000};       // before each transfer
    std::chrono::milliseconds cutFailureDelay{2000}; // after a failed cut, before "uploadfailed.do"
    std::chrono::milliseconds cancelGrace{500};      // a stop waits this long for the worker
};

class CCVCUPLOAD;

// What a worker knows of the task it runs.
struct UploadJob {
    TUploadTask task;
    int userId = 0;
    std::shared_ptr<CUSERDB> database; // the user's upload database
    upload::CancelToken* cancel = nullptr; // null: never cancelled

    bool Cancelled() const { return cancel != nullptr && cancel->IsCancelled(); }
    // Waits up to `timeout`; true when cancelled meanwhile.
    bool WaitCancelled(std::chrono::milliseconds timeout) const
    {
        return cancel != nullptr ? cancel->WaitFor(timeout) : (platform::Sleep(static_cast<std::uint32_t>(timeout.count())), false);
    }
};

// One queued upload on the pool: fires its event (bound to CCVCUPLOAD::Run) with itself.
class TBroltOperator : public IOperator {
public:
    TBroltOperator(std::string name, class TBroltUploadPool* pool);
    void Execute(void* argument) override;
    void Release() override;

    KBroltEvent& Event() { return m_event; }
    const std::string& Name() const { return m_name; }
    std::uint32_t ThreadId() const { return m_threadId; }
    upload::CancelToken& Cancel() { return *m_cancel; }
    platform::Event& Ended() { return *m_ended; }
    std::shared_ptr<upload::CancelToken> CancelHandle() const { return m_cancel; }
    std::shared_ptr<platform::Event> EndedHandle() const { return m_ended; }

    // The task this operator runs, and its page user.
    TUploadTask task;
    int userId = 0;

private:
    std::string m_name;
    std::uint32_t m_threadId = 0;
    class TBroltUploadPool* m_pool;
    KBroltEvent m_event;
    std::shared_ptr<upload::CancelToken> m_cancel = std::make_shared<upload::CancelToken>();
    std::shared_ptr<platform::Event> m_ended = std::make_shared<platform::Event>(platform::Reset::Manual);
};

class TBroltUploadPool : public BroltNewThreadPool {
public:
    void RegisterRunning(TBroltOperator* op);
    void UnregisterRunning(TBroltOperator* op);
    // Cancels the first running (started) operator of that name and waits up to `grace` for it to
    // end. A queued operator is not affected. False when none was running.
    bool CancelByName(const std::string& name, std::chrono::milliseconds grace);
    // Cancels every running operator, and from now on every operator as it starts to run.
    void CancelAll();
    int RunningCount() const;

private:
    struct Running {
        TBroltOperator* op;
        std::string name;
        std::shared_ptr<upload::CancelToken> cancel;
        std::shared_ptr<platform::Event> ended;
    };
    mutable std::mutex m_runningMutex;
    std::vector<Running> m_running;
    bool m_cancelAll = false; // guarded by m_runningMutex
};

// The progress of a whole-file upload, fed after each piece of the file. The listed entry the pages
// read follows every piece. The UPLOADING row only serves the list after a restart (a whole file is
// sent again from its start), so it is written when the percent has changed and `rowInterval` has
// passed since its last write, always for the last piece, and by Flush at the end of the transfer
// whatever its outcome: a database write per piece would slow the transfer on a slow disk.
class FileProgress {
public:
    explicit FileProgress(CCVCUPLOAD& manager, const UploadJob& job,
                          std::chrono::milliseconds rowInterval = std::chrono::milliseconds(500));
    void OnPiece(std::uint64_t sent, std::uint64_t total);
    // Writes the last percent to the row unless the row already holds it.
    void Flush();
    int RowWrites() const { return m_rowWrites; }

private:
    void WriteRow(std::chrono::steady_clock::time_point now);

    CCVCUPLOAD& m_manager;
    const UploadJob& m_job;
    std::chrono::milliseconds m_rowInterval;
    std::chrono::steady_clock::time_point m_rowWritten; // the transfer's start before the first write
    int m_percent = 0;
    int m_rowPercent = 0;
    int m_rowWrites = 0;
};

class CCVCUPLOAD : public BROLT_COMM::BroltThread {
public:
    explicit CCVCUPLOAD(IUploadWindows& windows = ProcessUploadWindows(), UploadTimings timings = {});
    ~CCVCUPLOAD() override;

    // The thread part of the base is not used: the manager works through the pool.
    int Run() override { return 0; }

    // [VcUpload] Queues the task and records it in the user's UPLOADING table.
    void AddTask(int userId, const std::string& type, int relateId, const std::string& uuid,
                 const std::string& clientPath, const std::string& subordinate);
    // [VCStopTask] Stops a running task (status 2); its row stays for a later resume.
    void StopTask(const std::string& type, int relateId, const std::string& uuid, const std::string& clientPath);
    // [VCDelTask] Stops the task, asks the server to cancel it, and forgets it when the server says
    // "SUCCESS". TRUE also when no such task is listed.
    BOOL DeleteTask(const std::string& type, int relateId, const std::string& uuid, const std::string& clientPath);

    // [VCGetUploadTask] The user's unfinished tasks as page JSON.
    std::string GetUploadTaskJson(int userId);
    // [VCGetUploadCompleteTask] The user's finished uploads as page JSON.
    std::string GetCompleteTaskJson(int userId);
    // [VCDelCompleteTask] Deletes the finished rows with these four values.
    void DeleteCompleteTask(int userId, const std::string& type, int relateId, const std::string& uuid,
                            const std::string& clientPath);
    // [VCDelCompleteALLTask]
    void DeleteAllCompleteTasks(int userId);

    // Worker side, under the manager lock (and the database's own lock).
    // The listed entry's percent and slice index, then the task's UPLOADING row.
    void UpdateProgress(const UploadJob& job, int percent, int sliceIndex);
    // The listed entry only (what the pages read).
    void UpdateListedProgress(const UploadJob& job, int percent, int sliceIndex);
    void SetTaskStatus(const TUploadTask& key, int status);
    void RemoveTask(const TUploadTask& key);
    void MoveToFinished(const UploadJob& job);

    // The per-operator run, on a pool worker (the event's argument is the operator).
    void Run(void* op);

    // The transfers, on the worker running the job.
    bool UploadFile(const UploadJob& job);
    bool UploadSlice(const UploadJob& job, const std::string& slicePath);
    void UploadDirectory(const UploadJob& job, int startSlice);
    bool PrepareSlices(const UploadJob& job, std::string& sliceFolder);
    bool ReportUploadSuccess(const TUploadTask& key);
    bool ReportUploadFailed(const TUploadTask& key);
    bool ReportUploadCancel(const TUploadTask& key);

    // Called under m_lock with the list's size right after a task started, so the hall gets the
    // counts in the order the list grew even when workers start together.
    virtual void NotifyCount(int listed);
    virtual void NotifyDone();

    // For tests and the lists: copies of the listed tasks of a user, and the queue's length.
    std::vector<TUploadTask> ListedTasks(int userId) const;
    int QueuedCount() const;
    TBroltUploadPool& Pool() { return m_pool; }

    // Replaces the per-piece progress writes of a whole-file upload (the benchmark stubs them).
    void SetPieceProgressForTest(std::function<void(const UploadJob&, int percent)> progress);

private:
    struct Listed {
        TUploadTask task;
        int userId = 0;
    };

    void LoadTasksOnce(int userId);
    std::shared_ptr<CUSERDB> Database(int userId);
    Listed* FindListed(const std::string& type, int relateId, const std::string& uuid);
    int ListedCount() const;
    // Sets the status unless the job was cancelled (a stopped task keeps status 2).
    void Fail(const UploadJob& job, int status);

    IUploadWindows& m_windows;
    UploadTimings m_timings;

    std::atomic<bool> m_closing{false}; // set first by the destructor: workers return at once
    mutable std::mutex m_lock; // the manager lock: m_queue and m_list
    std::vector<Listed> m_queue; // new tasks at the front; the oldest at the back
    std::vector<Listed> m_list;

    std::mutex m_databaseMutex;
    std::map<int, std::shared_ptr<CUSERDB>> m_databases;
    std::map<int, bool> m_loaded;

    std::function<void(const UploadJob&, int)> m_pieceProgress;

    TBroltUploadPool m_pool; // last: destroyed (its workers stopped) first
};

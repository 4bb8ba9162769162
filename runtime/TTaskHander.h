#pragma once
// The task dispatcher thread. It holds named handlers and a queue of task records and
// hands each task to the handlers whose name equals the task's first text. It polls every 10 ms,
// waiting on its stop event so Stop is prompt.
//
// Nothing starts it by itself: the program calls StartTaskDispatcher() at start-up (a test binary
// starts no thread unless it asks), and a failed thread creation is logged and reported, not fatal.
#include "runtime/TLock.h"
#include "runtime/TTaskThread.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class TTaskHander;

// A task record: the target handler's name, then two texts for the handler.
struct StringTriple {
    std::string target;
    std::string first;
    std::string second;
};

class ITaskHandler {
public:
    explicit ITaskHandler(std::string name)
        : m_name(std::move(name))
    {
    }
    virtual ~ITaskHandler() = default;
    // On the dispatcher's thread, under its handler lock; dispatcher->CurrentTask() is the task.
    virtual void OnTask(TTaskHander* dispatcher) = 0;
    const std::string& Name() const { return m_name; }

protected:
    std::string m_name;
};

class TTaskHander : public TTaskThread {
public:
    TTaskHander() = default;
    // Stops the thread (bounded), then destroys the handlers, the queued tasks and the current one.
    ~TTaskHander() override;

    void AddHandler(std::unique_ptr<ITaskHandler> handler);
    void AddTask(StringTriple task);
    // The task being dispatched; valid during OnTask and until the next task is taken.
    const StringTriple* CurrentTask() const { return m_current.get(); }
    std::size_t QueuedTaskCount();

protected:
    bool Run() override;

private:
    // One pass: takes the oldest task, if any, and hands it to its handlers. True when one was taken.
    bool DispatchNextTask();

    std::vector<std::unique_ptr<ITaskHandler>> m_handlers;
    std::deque<std::unique_ptr<StringTriple>> m_tasks;
    TLock m_taskLock;
    std::unique_ptr<StringTriple> m_current; // touched only on the dispatcher's thread while it runs
    TLock m_handlerLock;
};

// The process-wide dispatcher: started on the first call (false, logged, when its thread cannot be
// created), stopped and destroyed at exit or by StopTaskDispatcher.
bool StartTaskDispatcher();
void StopTaskDispatcher();
// The running process-wide dispatcher, or null.
TTaskHander* TaskDispatcher();

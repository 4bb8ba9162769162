// A data race planted on purpose, for the test of ThreadSanitizer's suppression lists: a member of a
// window of our own, written by the window's timer handler on the UI thread (so under GLib's main
// loop, as every UI-thread stack is) and by a worker thread, with nothing ordering the two writes.
//
// The argument picks the order: "worker-last" (the worker writes second, so the UI thread's stack is
// the report's earlier access), "ui-last" (the UI thread writes second, its stack is the report's
// current access); "locked" writes in the first order under a lock, so there is no race to report.
// Exit code 0 once both sides have written, 2 on a bad argument, 3 when they did not within the bound.
#include "runtime/TestSupport.h"
#include "ui/core/Kit.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

using namespace melno::ui;
using namespace std::chrono_literals;

namespace {

constexpr UINT_PTR kTimer = 1;

// Which side has written. Relaxed on purpose: they tell each side when to write without ordering the
// writes for the checker.
std::atomic<bool> g_uiWrote{false};
std::atomic<bool> g_workerWrote{false};

class Tally : public CWnd {
public:
    Tally(bool uiLast, bool locked) : m_uiLast(uiLast), m_locked(locked) {}

    [[gnu::noinline]] void Bump()
    {
        std::unique_lock lock(m_lock, std::defer_lock);
        if (m_locked)
            lock.lock();
        ++m_count;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER && wParam == kTimer && !g_uiWrote.load(std::memory_order_relaxed) &&
            (!m_uiLast || g_workerWrote.load(std::memory_order_relaxed))) {
            Bump();
            g_uiWrote.store(true, std::memory_order_relaxed);
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    const bool m_uiLast;
    const bool m_locked;
    std::mutex m_lock;
    int m_count = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const std::string order = argc > 1 ? argv[1] : "";
    if (order != "worker-last" && order != "ui-last" && order != "locked")
        return 2;
    const bool uiLast = order == "ui-last";
    Tally tally(uiLast, order == "locked");
    if (!tally.Create(L"tally", WS_POPUP, CRect(0, 0, 10, 10), nullptr))
        return 3;
    SetTimer(tally.m_hWnd, kTimer, 10, nullptr);
    std::thread worker([&] {
        if (!uiLast && !testsupport::WaitUntil([] { return g_uiWrote.load(std::memory_order_relaxed); }, 30s, 1ms))
            return;
        tally.Bump();
        g_workerWrote.store(true, std::memory_order_relaxed);
    });
    const bool both = Kit::RunUntil(
        [] { return g_uiWrote.load(std::memory_order_relaxed) && g_workerWrote.load(std::memory_order_relaxed); },
        30s);
    worker.join();
    KillTimer(tally.m_hWnd, kTimer);
    tally.DestroyWindow();
    return both ? 0 : 3;
}

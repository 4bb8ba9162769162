// Posts 100,000 window messages from four threads and prints the delivery rate as a ratio to a
// bare GLib idle-callback loop fed the same way in the same run. Target: a ratio of at least 0.5.
//   melno_ui_post_bench
#include "ui/core/Kit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <glib.h>
#include <thread>
#include <vector>

namespace {

// Compares how fast posted window messages pass through the kit's message loop against GLib idle
// callbacks. In both cases four sender threads split 100,000 posts between them. Each of the three
// rounds runs GLib first and then the kit, and the best rate of each is kept. The GLib side counts
// in a global, and the kit side counts in a Counter window that handles WM_BENCH.
constexpr int kThreads = 4;
constexpr int kTotal = 100'000;
constexpr int kRounds = 3;
constexpr UINT WM_BENCH = WM_USER + 77;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

int s_idleCount = 0;

gboolean OnIdle(gpointer)
{
    ++s_idleCount;
    // Removing the source makes each idle callback run once, so the count equals the number of
    // g_idle_add calls.
    return G_SOURCE_REMOVE;
}

double RunGlibIdle()
{
    s_idleCount = 0;
    GMainContext* context = g_main_context_default();
    auto start = Clock::now();
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([] {
            // Each thread posts 100,000 / 4 = 25,000, which divides exactly and keeps the total at
            // kTotal.
            for (int i = 0; i < kTotal / kThreads; ++i)
                g_idle_add(OnIdle, nullptr);
        });
    // Blocking iterations run until every callback has fired, which can only happen after all
    // senders have added theirs.
    while (s_idleCount < kTotal)
        g_main_context_iteration(context, TRUE);
    // Time is taken before joining, so thread teardown is not counted.
    double elapsed = Seconds(start);
    for (auto& s : senders)
        s.join();
    return kTotal / elapsed;
}

class Counter : public CWnd {
public:
    int count = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_BENCH) {
            ++count;
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

double RunKit(Counter& window)
{
    window.count = 0;
    HWND hwnd = window.m_hWnd;
    auto start = Clock::now();
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([hwnd] {
            for (int i = 0; i < kTotal / kThreads; ++i)
                PostMessage(hwnd, WM_BENCH, 0, i);
        });
    // If fewer than kTotal messages arrive within 60 s, the round reports a rate of 0.
    melno::ui::Kit::RunUntil([&] { return window.count >= kTotal; }, std::chrono::seconds(60));
    double elapsed = Seconds(start);
    for (auto& s : senders)
        s.join();
    return window.count >= kTotal ? kTotal / elapsed : 0.0;
}

} // namespace

int main()
{
    Counter window;
    if (!window.Create(L"bench", WS_POPUP, CRect(0, 0, 10, 10), nullptr))
        return 1;
    double bestGlib = 0, bestKit = 0;
    for (int round = 0; round < kRounds; ++round) {
        bestGlib = std::max(bestGlib, RunGlibIdle());
        bestKit = std::max(bestKit, RunKit(window));
    }
    std::printf("glib idle callbacks: %.0f per second\n", bestGlib);
    std::printf("kit posted messages: %.0f per second\n", bestKit);
    // A zero GLib rate yields a ratio of 0 instead of a division by zero.
    std::printf("ratio kit/glib: %.2f (target >= 0.5)\n", bestGlib > 0 ? bestKit / bestGlib : 0.0);
    return 0;
}

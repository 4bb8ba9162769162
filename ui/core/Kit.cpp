/*
 * Keeps the table of windows, runs each UI thread's message queue from a GLib main-context source,
 * dispatches messages into window objects, and paints top-level windows into cairo back buffers.
 * Handles pair a slot with a generation and are resolved under one lock, so a handle to a dead
 * window resolves to null even after its slot is reused. Each UiThread holds sent messages, posted
 * messages and tasks, timers and hover state. Its source wakes when work is queued and runs
 * Dispatch: sent messages before posted ones, then due timers, then painting once the queue is
 * empty. Painting reports each top-level window's dirty box to the installed display.
 */
#include "ui/core/KitPrivate.h"
#include "ui/core/WorkerSurface.h"

#include "runtime/Log.h"
#include "platform/TextConvert.h"

#include <atomic>
#include <cairo.h>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <glib.h>
#include <thread>

namespace melno::ui {

namespace {

constexpr const char* kLogName = "ui";
// Null when no display is installed.
IDisplay* s_display = nullptr;
std::atomic<HWND> s_mainWindow{nullptr};
// The screen rectangle reported until SetScreenRect replaces it.
CRect s_screen(0, 0, 1920, 1080);

// ---- Handle table ----
// A handle is ((slot + 1) << 16) | generation; a slot's generation changes when its window dies.
struct Slot {
    std::unique_ptr<Window> window;
    // Generations start at 1 and skip 0 on wrap, so a handle's low word is never 0.
    std::uint16_t generation = 1;
};
std::mutex s_tableLock;
std::vector<Slot> s_slots;
std::vector<std::size_t> s_freeSlots;

// Slot 0 with generation 1 gives 0x10001; slot 2 with generation 5 gives 0x30005.
HWND MakeHandle(std::size_t slot, std::uint16_t generation)
{
    return reinterpret_cast<HWND>(((slot + 1) << 16) | generation);
}

// Values below 0x10000, null included, never name a window because slot + 1 is at least 1.
bool DecodeHandle(HWND hwnd, std::size_t& slot, std::uint16_t& generation)
{
    auto value = reinterpret_cast<std::uintptr_t>(hwnd);
    if (value < 0x10000)
        return false;
    slot = (value >> 16) - 1;
    generation = static_cast<std::uint16_t>(value & 0xFFFF);
    return true;
}

// The live window a handle names, or null. The caller holds s_tableLock.
Window* LookupLocked(HWND hwnd)
{
    std::size_t slot;
    std::uint16_t generation;
    if (!DecodeHandle(hwnd, slot, generation))
        return nullptr;
    if (slot >= s_slots.size() || s_slots[slot].generation != generation || !s_slots[slot].window)
        return nullptr;
    return s_slots[slot].window.get();
}

Window* Lookup(HWND hwnd)
{
    std::lock_guard lock(s_tableLock);
    return LookupLocked(hwnd);
}

// Reuses the most recently freed slot, whose generation was already advanced when it was freed, so
// the new handle differs from the dead one. The Window lives in its own allocation, so growing
// s_slots does not move it.
Window* NewWindow()
{
    std::lock_guard lock(s_tableLock);
    std::size_t slot;
    if (!s_freeSlots.empty()) {
        slot = s_freeSlots.back();
        s_freeSlots.pop_back();
    } else {
        slot = s_slots.size();
        s_slots.emplace_back();
    }
    s_slots[slot].window = std::make_unique<Window>();
    s_slots[slot].window->handle = MakeHandle(slot, s_slots[slot].generation);
    return s_slots[slot].window.get();
}

// A handle that is stale or already freed is ignored.
void FreeWindow(HWND hwnd)
{
    std::size_t slot;
    std::uint16_t generation;
    if (!DecodeHandle(hwnd, slot, generation))
        return;
    std::unique_ptr<Window> dead;
    {
        std::lock_guard lock(s_tableLock);
        if (slot >= s_slots.size() || s_slots[slot].generation != generation)
            return;
        // The window is moved out under the lock but destroyed when `dead` leaves scope, after the
        // lock is released, so nothing run by its destruction happens while the table is locked.
        dead = std::move(s_slots[slot].window);
        std::uint16_t next = static_cast<std::uint16_t>(generation + 1);
        // From 0xFFFF the generation goes to 1, not 0.
        s_slots[slot].generation = next == 0 ? 1 : next;
        s_freeSlots.push_back(slot);
    }
}

// Steady-clock milliseconds truncated to 32 bits; it wraps after about 49.7 days.
std::uint32_t NowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---- The GLib source that runs a thread's queue ----
struct KitSource {
    // GLib hands back the GSource pointer, which is cast to KitSource, so `base` must come first;
    // g_source_new is given sizeof(KitSource) for this.
    GSource base;
    UiThread* thread;
};

// Ready at once when work is queued. Otherwise GLib may sleep until the next timer or hover
// deadline: -1 means no deadline, and 0 means one is due now.
gboolean SourcePrepare(GSource* source, gint* timeout)
{
    UiThread* thread = reinterpret_cast<KitSource*>(source)->thread;
    if (thread->HasWork()) {
        *timeout = 0;
        return TRUE;
    }
    *timeout = thread->MillisecondsToNextTimer();
    return *timeout == 0;
}

gboolean SourceCheck(GSource* source)
{
    UiThread* thread = reinterpret_cast<KitSource*>(source)->thread;
    return thread->HasWork() || thread->MillisecondsToNextTimer() == 0;
}

// The limit of 8192 bounds one batch so display events interleave with a flood of posts.
gboolean SourceDispatch(GSource* source, GSourceFunc, gpointer)
{
    // A bounded batch, so that display events interleave with a flood of posts.
    reinterpret_cast<KitSource*>(source)->thread->Dispatch(8192, true);
    return G_SOURCE_CONTINUE;
}

// There is no finalize function; the source does not own the thread it points to.
GSourceFuncs s_sourceFuncs = {SourcePrepare, SourceCheck, SourceDispatch, nullptr, nullptr, nullptr};

std::mutex s_mainLock;
// The main UiThread is held weakly; once it is destroyed, the next thread to call Current becomes
// main.
std::weak_ptr<UiThread> s_main;
// Each thread's UiThread lives as long as the thread, or until this pointer is replaced.
thread_local std::shared_ptr<UiThread> t_thread;

// For each window, the CDC in use while its erase and paint messages run on this thread.
std::map<HWND, CDC*>& PaintTargets()
{
    thread_local std::map<HWND, CDC*> targets;
    return targets;
}

} // namespace

// Logs and aborts when a window is used from a thread other than its own; unknown handles and
// windows with no thread pass.
void AssertUiThread(HWND hwnd)
{
    Window* window = Lookup(hwnd);
    if (window && window->thread && window->thread->id != std::this_thread::get_id()) {
        char line[120];
        std::snprintf(line, sizeof line, "window %p used off its UI thread", static_cast<void*>(hwnd));
        WriteNamedLogLine(kLogName, line);
        std::fprintf(stderr, "window kit: %s\n", line);
        std::abort();
    }
}

// ---- UiThread ----

UiThread::UiThread() : id(std::this_thread::get_id()) {}

UiThread::~UiThread() { Shutdown(); }

std::shared_ptr<UiThread> UiThread::CurrentIfAny() { return t_thread; }

// Created on the first call on each thread. The first one while no main thread is alive becomes
// main and attaches to the process default context. Every later one gets a new context pushed as
// its thread default.
std::shared_ptr<UiThread> UiThread::Current()
{
    if (t_thread)
        return t_thread;
    auto thread = std::make_shared<UiThread>();
    {
        std::lock_guard lock(s_mainLock);
        if (!s_main.lock()) {
            s_main = thread;
            thread->context = g_main_context_ref(g_main_context_default());
        } else {
            // Another UI thread: a context of its own, made its thread default.
            thread->context = g_main_context_new();
            g_main_context_push_thread_default(thread->context);
        }
    }
    thread->m_source = g_source_new(&s_sourceFuncs, sizeof(KitSource));
    reinterpret_cast<KitSource*>(thread->m_source)->thread = thread.get();
    // Modal loops run inside handlers and iterate the same context, so the source must be allowed
    // to dispatch while already dispatching.
    g_source_set_can_recurse(thread->m_source, TRUE); // modal loops run inside handlers
    g_source_set_priority(thread->m_source, G_PRIORITY_DEFAULT);
    g_source_attach(thread->m_source, thread->context);
    t_thread = thread;
    return thread;
}

std::shared_ptr<UiThread> UiThread::Main()
{
    std::lock_guard lock(s_mainLock);
    return s_main.lock();
}

// Runs once; later calls return at once. Queued messages are dropped, but each one with a reply is
// marked finished so a sender waiting on it wakes (its result left unset here). The source is then
// destroyed and the context released.
void UiThread::Shutdown()
{
    std::deque<QueuedMessage> abandoned;
    {
        std::lock_guard lock(m_lock);
        if (m_closed)
            return;
        m_closed = true;
        abandoned.swap(m_incoming);
        for (auto& m : m_sent)
            abandoned.push_back(std::move(m));
        m_sent.clear();
    }
    for (auto& m : m_local)
        abandoned.push_back(std::move(m));
    m_local.clear();
    // m_local is handled without m_lock here, as it is in Dispatch.
    for (auto& m : abandoned) {
        if (m.reply) {
            std::lock_guard lock(m.reply->lock);
            m.reply->finished = true;
            m.reply->done.notify_all();
        }
    }
    if (m_source) {
        g_source_destroy(m_source);
        g_source_unref(m_source);
        m_source = nullptr;
    }
    if (context) {
        // Only a context pushed in Current is popped, and only when it is still this thread's
        // default.
        if (context != g_main_context_default() && g_main_context_get_thread_default() == context)
            g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        context = nullptr;
    }
}

// After Shutdown, a message is dropped and any waiting sender is released.
void UiThread::Post(QueuedMessage message, bool sent)
{
    bool wake;
    {
        std::lock_guard lock(m_lock);
        if (m_closed) {
            if (message.reply) {
                std::lock_guard replyLock(message.reply->lock);
                message.reply->finished = true;
                message.reply->done.notify_all();
            }
            return;
        }
        // The context is woken only when the queue goes from empty to non-empty; when the flag is
        // already set, the source will already find the work.
        wake = !m_hasIncoming.load(std::memory_order_relaxed);
        (sent ? m_sent : m_incoming).push_back(std::move(message));
        m_hasIncoming.store(true, std::memory_order_release);
    }
    // The wakeup happens after the lock is released.
    if (wake && context)
        g_main_context_wakeup(context);
}

// m_hasIncoming covers both the sent and the posted queues; m_local is the batch already taken.
bool UiThread::HasWork()
{
    return m_hasIncoming.load(std::memory_order_acquire) || !m_local.empty() || paintPending;
}

// Rounds the due time up to the next multiple of kMinimumTimerMs on the steady clock. With a 10 ms
// tick, a timer due at 1003 ms fires at 1010, and one due at 1010 stays at 1010.
std::chrono::steady_clock::time_point Timer::FiresAt() const
{
    using Clock = std::chrono::steady_clock;
    const Clock::duration tick = std::chrono::milliseconds(Kit::kMinimumTimerMs);
    const Clock::duration since = due.time_since_epoch();
    return Clock::time_point((since + tick - Clock::duration(1)) / tick * tick);
}

// Returns -1 with no timer or armed hover, and 0 when one is already due. Otherwise the wait adds
// 1 ms, so truncation cannot wake the loop early, and is capped at 60000.
int UiThread::MillisecondsToNextTimer()
{
    auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> next;
    for (auto& t : timers)
        if (!next || t.FiresAt() < *next)
            next = t.FiresAt();
    if (hoverArmed && (!next || hoverDue < *next))
        next = hoverDue;
    if (!next)
        return -1;
    if (*next <= now)
        return 0;
    // For example, 4.7 ms away gives 4 + 1 = 5.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count() + 1;
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

// Returns false when the window is gone, leaving the payload's deleter in place. Once a
// pre-translator or handler receives the message, the deleter is cleared.
bool KitAccess::DeliverQueued(const MSG& msg, OwnedPayload* owned)
{
    Window* window = Lookup(msg.hwnd);
    if (!window)
        return false;
    // Pre-translation walks from the window up to its top-level window, as the framework did.
    MSG copy = msg;
    for (Window* w = window; w; w = w->IsChild() ? w->parent : nullptr) {
        if (w->object && w->object->PreTranslateMessage(&copy)) {
            if (owned)
                owned->deleter = nullptr; // taken by the pre-translator
            return true;
        }
        if (!Lookup(msg.hwnd))
            return false;
    }
    window = Lookup(msg.hwnd);
    if (!window)
        return false;
    if (owned)
        owned->deleter = nullptr; // the handler owns the payload from here
    KitAccess::Dispatch(window, copy);
    return true;
}

// A shorthand for messages without an owned payload.
static void DeliverQueued(const MSG& msg) { KitAccess::DeliverQueued(msg); }

// Handles one sent message and completes its reply. A window that is gone gets result 0, and the
// sender is still woken.
bool UiThread::DispatchOneSent()
{
    QueuedMessage message;
    {
        std::lock_guard lock(m_lock);
        if (m_sent.empty())
            return false;
        message = std::move(m_sent.front());
        m_sent.pop_front();
        // Both queues are rechecked under the lock so the flag matches what is left.
        m_hasIncoming.store(!m_incoming.empty() || !m_sent.empty(), std::memory_order_release);
    }
    Window* window = Lookup(message.msg.hwnd);
    LRESULT result = window ? KitAccess::Dispatch(window, message.msg) : 0;
    std::lock_guard lock(message.reply->lock);
    message.reply->result = result;
    message.reply->finished = true;
    message.reply->done.notify_all();
    return true;
}

// Due timers are collected and rescheduled before any is delivered, since handlers may set or kill
// timers and change the vector.
static void FireDueTimers(UiThread& thread)
{
    auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<HWND, UINT_PTR>> due;
    for (auto& t : thread.timers) {
        if (t.FiresAt() <= now) {
            due.emplace_back(t.hwnd, t.id);
            // A late timer is not fired in a burst. With due 100, period 50 and now 400, the next
            // due time is max(150, 401) = 401.
            t.due = std::max(t.due + t.period, now + std::chrono::milliseconds(1));
        }
    }
    for (auto& [hwnd, id] : due) {
        if (!Lookup(hwnd)) {
            std::erase_if(thread.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
            continue;
        }
        // An earlier WM_TIMER handler in this batch may have killed this timer.
        bool alive = std::any_of(thread.timers.begin(), thread.timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (alive)
            DeliverQueued(MSG{hwnd, WM_TIMER, id, 0, NowMs(), {}});
    }
    // Hover fires once: it is disarmed and its window cleared before delivery.
    if (thread.hoverArmed && thread.hoverDue <= now) {
        thread.hoverArmed = false;
        HWND hwnd = thread.hoverWindow;
        thread.hoverWindow = nullptr;
        if (Lookup(hwnd))
            DeliverQueued(MSG{hwnd, WM_MOUSEHOVER, thread.buttons, MAKELPARAM(thread.hoverPoint.x, thread.hoverPoint.y),
                              NowMs(), {}});
    }
}

// Sent messages are served before each posted one, so a thread blocked in a send waits at most one
// posted message. Posted messages are taken in batches by swapping the incoming queue into m_local
// under one lock. Tasks run directly. Timers fire after the loop even when the limit is reached,
// and painting happens only once everything queued is done.
int UiThread::Dispatch(int limit, bool paint)
{
    int handled = 0;
    while (handled < limit) {
        if (DispatchOneSent()) {
            ++handled;
            continue;
        }
        if (m_local.empty()) {
            std::lock_guard lock(m_lock);
            m_local.swap(m_incoming);
            // The incoming queue is empty after the swap, so the flag now reflects only the sent
            // queue.
            m_hasIncoming.store(!m_sent.empty(), std::memory_order_release);
        }
        if (m_local.empty())
            break;
        QueuedMessage message = std::move(m_local.front());
        m_local.pop_front();
        ++handled;
        if (message.task) {
            message.task();
            continue;
        }
        if (message.msg.hwnd == nullptr)
            continue; // a thread message nobody handles
        KitAccess::DeliverQueued(message.msg, message.owned.get());
    }
    FireDueTimers(*this);
    // Painting waits until the queue is drained, so a run of posted updates is painted once.
    if (paint && !m_hasIncoming.load(std::memory_order_acquire) && m_local.empty())
        Kit::PaintAll();
    return handled;
}

// ---- KitAccess ----

Window* KitAccess::Get(HWND hwnd) { return Lookup(hwnd); }
Window* KitAccess::New() { return NewWindow(); }
void KitAccess::Free(HWND hwnd) { FreeWindow(hwnd); }

// The shared_ptr is copied while the table lock keeps the window from being freed.
std::shared_ptr<UiThread> KitAccess::ThreadOf(HWND hwnd)
{
    std::lock_guard lock(s_tableLock);
    Window* window = LookupLocked(hwnd);
    return window ? window->thread : nullptr;
}

namespace {
// Read by every dispatch: only the flag, unless a test observes.
std::atomic<bool> g_observing{false};
Kit::MessageObserver g_messageObserver;
} // namespace

// The flag is lowered while the function is replaced and raised again only for a non-empty
// observer.
void Kit::SetMessageObserver(MessageObserver observer)
{
    g_observing.store(false);
    g_messageObserver = std::move(observer);
    g_observing.store(static_cast<bool>(g_messageObserver));
}

// Calls the window object's WindowProc. A window with no object gets 0. An exception from the
// handler is logged with the message number in hex and leaves the result 0, so the message stack
// is always popped.
LRESULT KitAccess::Dispatch(Window* window, const MSG& msg)
{
    CWnd* object = window->object;
    if (!object)
        return 0;
    if (g_observing.load(std::memory_order_acquire))
        g_messageObserver(msg);
    auto thread = window->thread;
    // currentMessages is a stack, so messages sent from inside a handler nest above the one being
    // handled.
    thread->currentMessages.push_back(msg);
    LRESULT result = 0;
    try {
        result = object->WindowProc(msg.message, msg.wParam, msg.lParam);
    } catch (const std::exception& e) {
        char line[160];
        std::snprintf(line, sizeof line, "message 0x%x: handler threw: ", msg.message);
        WriteNamedLogLine(kLogName, std::string(line) + platform::VisibleText(e.what()));
    } catch (...) {
        char line[160];
        std::snprintf(line, sizeof line, "message 0x%x: handler threw", msg.message);
        WriteNamedLogLine(kLogName, line);
    }
    thread->currentMessages.pop_back();
    return result;
}

// Null in, null out.
Window* KitAccess::TopOf(Window* window)
{
    while (window && window->IsChild())
        window = window->parent;
    return window;
}

// Sums the offsets of each child up to, but not including, the top-level window. A child at
// (10,20) inside a child at (5,5) is at (15,25).
CPoint KitAccess::OriginInTop(Window* window)
{
    CPoint origin;
    while (window && window->IsChild()) {
        origin = origin + window->rect.TopLeft();
        window = window->parent;
    }
    return origin;
}

// The window's rectangle in top-level coordinates, clipped by each ancestor's client area.
CRect KitAccess::VisibleRectInTop(Window* window)
{
    CRect visible(OriginInTop(window), window->rect.Size());
    for (Window* w = window; w && w->IsChild(); w = w->parent)
        visible = visible.Intersect(CRect(OriginInTop(w->parent), w->parent->rect.Size()));
    return visible;
}

// Keeps a single bounding box, not an exact region: (0,0,10,10) and (20,20,30,30) make
// (0,0,30,30).
void KitAccess::MarkDisplayDirty(Window* top, const CRect& rect)
{
    if (rect.IsRectEmpty())
        return;
    if (top->displayDirty.IsRectEmpty())
        top->displayDirty = rect;
    else
        top->displayDirty = CRect(std::min(top->displayDirty.left, rect.left), std::min(top->displayDirty.top, rect.top),
                                  std::max(top->displayDirty.right, rect.right),
                                  std::max(top->displayDirty.bottom, rect.bottom));
    top->thread->paintPending = true;
}

// A null clientRect means the whole client area. The area is moved into top-level coordinates and
// clipped to the visible part. Nothing is recorded when the top-level window has no invalid
// region.
void KitAccess::InvalidateWindowRect(Window* window, const CRect* clientRect)
{
    Window* top = TopOf(window);
    if (!top || !top->invalid)
        return;
    CRect area = clientRect ? CRect(*clientRect) : CRect(0, 0, window->rect.Width(), window->rect.Height());
    CPoint origin = OriginInTop(window);
    area.OffsetRect(origin.x, origin.y);
    area = area.Intersect(VisibleRectInTop(window));
    if (area.IsRectEmpty())
        return;
    cairo_rectangle_int_t r{area.left, area.top, area.Width(), area.Height()};
    cairo_region_union_rectangle(top->invalid, &r);
    top->thread->paintPending = true;
}

void KitAccess::SetCurrentPaint(HWND hwnd, CDC* dc)
{
    if (dc)
        PaintTargets()[hwnd] = dc;
    else
        PaintTargets().erase(hwnd);
}

CDC* KitAccess::CurrentPaint(HWND hwnd)
{
    auto it = PaintTargets().find(hwnd);
    return it == PaintTargets().end() ? nullptr : it->second;
}

} // namespace melno::ui

// ---- Painting ----

namespace melno::ui {
namespace {

// A COLORREF as an opaque native-endian ARGB32 pixel: alpha in the top byte, then red, green and
// blue.
constexpr std::uint32_t KeyPixel(COLORREF key)
{
    return 0xFF000000u | (std::uint32_t(GetRValue(key)) << 16) | (std::uint32_t(GetGValue(key)) << 8) | GetBValue(key);
}

// The back-buffer pixels of `area`, taken before a colour-keyed child paints over them.
std::vector<std::uint32_t> CopyPixels(cairo_surface_t* surface, const CRect& area)
{
    // Cairo requires a flush before reading surface memory directly. `area` must lie inside the
    // surface; rows are copied tightly packed.
    cairo_surface_flush(surface);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(area.Width()) * area.Height());
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < area.Height(); ++y)
        std::memcpy(&pixels[static_cast<std::size_t>(y) * area.Width()],
                    data + static_cast<std::size_t>(area.top + y) * stride + area.left * 4, area.Width() * 4u);
    return pixels;
}

// Where the keyed child left its key colour, the pixels under it show through.
void RestoreKeyPixels(cairo_surface_t* surface, const CRect& area, const std::vector<std::uint32_t>& under,
                      COLORREF key)
{
    cairo_surface_flush(surface);
    std::uint32_t keyPixel = KeyPixel(key);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < area.Height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(area.top + y) * stride) + area.left;
        const std::uint32_t* below = &under[static_cast<std::size_t>(y) * area.Width()];
        int x = 0;
#if defined(__SSE2__)
        // Four pixels at a time: where a pixel is the key, take the one below.
        const __m128i wanted = _mm_set1_epi32(static_cast<int>(keyPixel));
        for (; x + 4 <= area.Width(); x += 4) {
            __m128i mine = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            __m128i theirs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
            __m128i isKey = _mm_cmpeq_epi32(mine, wanted);
            __m128i mixed = _mm_or_si128(_mm_and_si128(isKey, theirs), _mm_andnot_si128(isKey, mine));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), mixed);
        }
#endif
        for (; x < area.Width(); ++x)
            if (row[x] == keyPixel)
                row[x] = below[x];
    }
    cairo_surface_mark_dirty(surface);
}

// Paints one window and then its subtree into the top-level back buffer, clipped to its visible
// part of regionBox. WM_ERASEBKGND and WM_PAINT run with a CDC set as the window's current paint.
// Children follow in list order, bottom first, so upper siblings paint last, and worker surfaces
// come after them. The window is looked up again after each step that runs handlers.
void PaintTree(Window* window, Window* top, const CRect& regionBox)
{
    if (!window->Visible() || !window->redraw)
        return;
    CRect visible = KitAccess::VisibleRectInTop(window);
    CRect area = visible.Intersect(regionBox);
    if (area.IsRectEmpty())
        return;
    HWND hwnd = window->handle;
    std::optional<COLORREF> key;
    std::vector<std::uint32_t> under;
    // Colour keys are applied here only to child windows; a keyed top-level window gets its shape
    // from CreateShapeRegion.
    if (window != top && window->layered.layered && (window->layered.flags & LWA_COLORKEY)) {
        key = window->layered.colourKey;
        under = CopyPixels(top->backBuffer, area);
    }
    {
        CDC dc;
        dc.AttachSurface(top->backBuffer, KitAccess::OriginInTop(window), area);
        KitAccess::SetCurrentPaint(hwnd, &dc);
        DeliverQueued(MSG{hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0, NowMs(), {}});
        if (Lookup(hwnd))
            DeliverQueued(MSG{hwnd, WM_PAINT, 0, 0, NowMs(), {}});
        KitAccess::SetCurrentPaint(hwnd, nullptr);
    }
    window = Lookup(hwnd);
    if (!window)
        return;
    // Handles are copied first because paint handlers may change the child list.
    std::vector<HWND> children;
    for (Window* child : window->children)
        children.push_back(child->handle);
    for (HWND child : children)
        if (Window* c = Lookup(child))
            PaintTree(c, top, regionBox);
    if ((window = Lookup(hwnd)))
        WorkerSurfaceState::PaintAll(window, top);
    // The key is restored after the whole subtree has painted, so key pixels left by descendants
    // also show what was beneath this window.
    if (key && Lookup(hwnd))
        RestoreKeyPixels(top->backBuffer, area, under, *key);
}

// Paints the bounding box of the invalid region, not the exact region. A fresh empty region
// replaces the old one before painting, so invalidations made during painting are kept for the
// next pass. Windows whose content comes from an update-layered call are not painted but are still
// marked dirty.
void PaintTop(Window* top)
{
    if (!top->invalid || cairo_region_is_empty(top->invalid) || !top->Visible()) {
        return;
    }
    cairo_rectangle_int_t box;
    cairo_region_get_extents(top->invalid, &box);
    cairo_region_destroy(top->invalid);
    top->invalid = cairo_region_create();
    CRect regionBox(box.x, box.y, box.x + box.width, box.y + box.height);
    HWND hwnd = top->handle;
    if (!top->contentFromUpdateLayered)
        PaintTree(top, top, regionBox);
    if (Window* t = Lookup(hwnd)) {
        cairo_surface_flush(t->backBuffer);
        KitAccess::MarkDisplayDirty(t, regionBox);
    }
}

} // namespace

// Paints this thread's top-level windows. Windows invalidated again during painting get up to four
// passes in one call; anything still invalid re-raises paintPending. Each window's accumulated
// dirty box then goes to the display once, and is cleared even when there is no display or the
// window is hidden.
void Kit::PaintAll()
{
    auto thread = UiThread::Current();
    thread->paintPending = false;
    for (int pass = 0; pass < 4; ++pass) {
        bool again = false;
        for (HWND hwnd : TopLevelWindows()) {
            Window* top = Lookup(hwnd);
            if (!top || top->thread != thread)
                continue;
            PaintTop(top);
            if ((top = Lookup(hwnd)) && top->invalid && !cairo_region_is_empty(top->invalid) && top->Visible())
                again = true;
        }
        if (!again)
            break;
    }
    // Windows that ask for a repaint from their own paint are painted at the next idle.
    thread->paintPending = false;
    for (HWND hwnd : TopLevelWindows()) {
        Window* top = Lookup(hwnd);
        if (!top || top->thread != thread)
            continue;
        if (top->invalid && !cairo_region_is_empty(top->invalid) && top->Visible())
            thread->paintPending = true;
        if (!top->displayDirty.IsRectEmpty()) {
            CRect dirty = top->displayDirty;
            top->displayDirty = {};
            if (s_display && top->Visible())
                s_display->FramePainted(hwnd, dirty);
        }
    }
}

// ---- Kit ----

void Kit::SetDisplay(IDisplay* display) { s_display = display; }
IDisplay* Kit::Display() { return s_display; }
void Kit::SetMainWindow(HWND hwnd) { s_mainWindow = hwnd; }
HWND Kit::MainWindow() { return s_mainWindow; }

void Kit::SetClassStyle(HWND hwnd, DWORD classStyle)
{
    if (Window* w = Lookup(hwnd))
        w->classStyle = classStyle;
}
void Kit::SetScreenRect(const CRect& rect) { s_screen = rect; }
CRect Kit::ScreenRect() { return s_screen; }

// quit is cleared on entry and exit, so a quit that ends this loop does not also end an enclosing
// or later Run on the same thread.
int Kit::Run()
{
    auto thread = UiThread::Current();
    thread->quit = false;
    while (!thread->quit)
        g_main_context_iteration(thread->context, TRUE);
    thread->quit = false;
    return thread->quitCode;
}

// Runs up to 256 non-blocking GLib iterations, then up to 64 dispatch rounds, stopping when a
// round handles nothing and no paint is pending. The returned count covers only the dispatch
// rounds, not work done by the GLib iterations.
int Kit::ProcessPendingMessages()
{
    auto thread = UiThread::Current();
    int handled = 0;
    // Other sources on the context (display events) get their turn too, a bounded number of times.
    for (int i = 0; i < 256 && g_main_context_iteration(thread->context, FALSE); ++i) {
    }
    for (int round = 0; round < 64; ++round) {
        int n = thread->Dispatch(1 << 20, true);
        handled += n;
        if (n == 0 && !thread->paintPending)
            break;
    }
    return handled;
}

// Checks `done` and the deadline before each blocking iteration, so a zero timeout still checks
// `done` once. Returns true only when `done` turned true.
bool Kit::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    auto thread = UiThread::Current();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // `done` may turn true on another thread without waking this loop: look again every few ms.
    GSource* tick = g_timeout_source_new(5);
    // The callback does nothing; the source exists only to end each blocking iteration.
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, thread->context);
    bool ok = false;
    while (true) {
        if (done()) {
            ok = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        g_main_context_iteration(thread->context, TRUE);
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    return ok;
}

// Queues a task on the window's thread, or on the main UI thread when `hwnd` is null. Returns
// false when there is no such thread. A task queued after that thread has shut down is dropped
// without running.
bool Kit::PostTask(HWND hwnd, std::function<void()> task)
{
    std::shared_ptr<UiThread> thread = hwnd ? KitAccess::ThreadOf(hwnd) : UiThread::Main();
    if (!thread)
        return false;
    if (hwnd) {
        // Dropped when the window is gone by the time the task runs.
        task = [hwnd, inner = std::move(task)] {
            if (IsWindow(hwnd))
                inner();
        };
    }
    QueuedMessage message;
    message.task = std::move(task);
    thread->Post(std::move(message), false);
    return true;
}

bool Kit::IsMainUiThread()
{
    auto main = UiThread::Main();
    return main && main->id == std::this_thread::get_id();
}

bool Kit::HasMainUiThread() { return UiThread::Main() != nullptr; }

cairo_surface_t* Kit::BackBuffer(HWND top)
{
    Window* w = Lookup(top);
    return w ? w->backBuffer : nullptr;
}

bool Kit::IsTopLevel(HWND hwnd)
{
    Window* w = Lookup(hwnd);
    return w && !w->IsChild();
}

HWND Kit::TopLevelOf(HWND hwnd)
{
    Window* w = KitAccess::TopOf(Lookup(hwnd));
    return w ? w->handle : nullptr;
}

// Only top-level windows with a back buffer, in slot order, not z-order.
std::vector<HWND> Kit::TopLevelWindows()
{
    std::vector<HWND> result;
    std::lock_guard lock(s_tableLock);
    for (auto& slot : s_slots)
        if (slot.window && !slot.window->IsChild() && slot.window->backBuffer)
            result.push_back(slot.window->handle);
    return result;
}

std::wstring Kit::Text(HWND hwnd)
{
    Window* w = Lookup(hwnd);
    return w ? w->text : std::wstring();
}

DWORD Kit::Style(HWND hwnd)
{
    Window* w = Lookup(hwnd);
    return w ? w->style : 0;
}

LayeredAttributes Kit::Layered(HWND hwnd)
{
    Window* w = Lookup(hwnd);
    return w ? w->layered : LayeredAttributes{};
}

bool Kit::IsTopMost(HWND hwnd)
{
    Window* w = Lookup(hwnd);
    return w && w->topMost;
}

HICON Kit::Icon(HWND hwnd, bool big)
{
    Window* w = Lookup(hwnd);
    return w ? w->icons[big ? ICON_BIG : ICON_SMALL] : nullptr;
}

HWND Kit::Owner(HWND hwnd)
{
    Window* w = Lookup(hwnd);
    return w ? w->owner : nullptr;
}

CRect Kit::RectInTopLevel(HWND hwnd)
{
    Window* w = Lookup(hwnd);
    return w ? CRect(KitAccess::OriginInTop(w), w->rect.Size()) : CRect();
}

// True only when the window exists and it and every ancestor up to its top-level window are
// visible.
bool Kit::IsShowing(HWND hwnd)
{
    for (Window* w = Lookup(hwnd); w; w = w->IsChild() ? w->parent : nullptr)
        if (!w->Visible())
            return false;
    return Lookup(hwnd) != nullptr;
}

// The cursor from the last injected mouse event on this thread; (0,0) on a thread without a
// UiThread.
CPoint Kit::CursorPos()
{
    auto thread = UiThread::CurrentIfAny();
    return thread ? thread->cursor : CPoint();
}

namespace {
// The end of the run from x of pixels that are (`key` true) or are not the key colour; sixteen
// pixels at a time while the whole group belongs to the run.
int SkipRun(const std::uint32_t* row, int x, int width, std::uint32_t keyPixel, bool key)
{
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi32(static_cast<int>(keyPixel));
    // A 16-byte movemask is 0xFFFF when every lane matched and 0 when none did. The first mixed
    // group drops to the scalar loop, which also handles the tail.
    const int all = key ? 0xFFFF : 0;
    while (x + 16 <= width) {
        auto load = [&](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + at)); };
        __m128i a = _mm_cmpeq_epi32(load(0), wanted), b = _mm_cmpeq_epi32(load(4), wanted);
        __m128i c = _mm_cmpeq_epi32(load(8), wanted), d = _mm_cmpeq_epi32(load(12), wanted);
        // Every lane the same as `key`: all four masks full (key) or all empty (not key).
        int same = key ? (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))) == all)
                       : (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == all);
        if (!same)
            break;
        x += 16;
    }
#endif
    while (x < width && (row[x] == keyPixel) == key)
        ++x;
    return x;
}
} // namespace

// Builds the shape of a colour-keyed top-level window from its back buffer; other windows get
// null. Each row is split into runs of non-key pixels. A row with the same runs as the one above
// extends those rectangles instead of adding new ones, so three rows each with a run over [10,50)
// make one rectangle (10,0,40,3).
cairo_region_t* Kit::CreateShapeRegion(HWND hwnd)
{
    Window* w = Lookup(hwnd);
    if (!w || w->IsChild() || !w->backBuffer || !w->layered.layered || !(w->layered.flags & LWA_COLORKEY))
        return nullptr;
    cairo_surface_t* buffer = w->backBuffer;
    cairo_surface_flush(buffer);
    int width = cairo_image_surface_get_width(buffer), height = cairo_image_surface_get_height(buffer);
    int stride = cairo_image_surface_get_stride(buffer);
    const unsigned char* data = cairo_image_surface_get_data(buffer);
    std::uint32_t keyPixel = KeyPixel(w->layered.colourKey);
    // Runs of non-key pixels, row by row; equal rows below each other merge into one rectangle.
    std::vector<cairo_rectangle_int_t> rects;
    std::vector<cairo_rectangle_int_t> previous, current;
    std::size_t previousStart = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        // A row equal to the one above has the same runs (large plain panels).
        if (y > 0 && !previous.empty() && std::memcmp(row, row - stride / 4, width * 4u) == 0) {
            for (std::size_t i = 0; i < previous.size(); ++i)
                rects[previousStart + i].height++;
            continue;
        }
        current.clear();
        int x = 0;
        while (x < width) {
            x = SkipRun(row, x, width, keyPixel, true);
            int start = x;
            x = SkipRun(row, x, width, keyPixel, false);
            if (x > start)
                current.push_back({start, y, x - start, 1});
        }
        bool same = current.size() == previous.size() &&
                    std::equal(current.begin(), current.end(), previous.begin(), [](auto& a, auto& b) {
                        return a.x == b.x && a.width == b.width;
                    });
        // Empty rows add nothing, and they never match a non-empty row above.
        if (same && !current.empty()) {
            for (std::size_t i = 0; i < current.size(); ++i)
                rects[previousStart + i].height++;
        } else {
            // Marks where this row's rectangles begin, so equal rows below extend them.
            previousStart = rects.size();
            rects.insert(rects.end(), current.begin(), current.end());
        }
        std::swap(previous, current);
    }
    return cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
}

// The raw ARGB32 value at a back-buffer pixel; 0 for an unknown window or a point outside the
// buffer.
std::uint32_t Kit::PixelAt(HWND top, int x, int y)
{
    Window* w = Lookup(top);
    if (!w || !w->backBuffer)
        return 0;
    cairo_surface_flush(w->backBuffer);
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(w->backBuffer) ||
        y >= cairo_image_surface_get_height(w->backBuffer))
        return 0;
    auto* row = cairo_image_surface_get_data(w->backBuffer) + y * cairo_image_surface_get_stride(w->backBuffer);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
}

} // namespace melno::ui

#pragma once
// An animated GIF played onto a window on a thread of its own.
//
// The frames are decoded when the image is made (gdk-pixbuf's animation loader; a truncated file
// keeps its whole frames). Starting (on the owner window's UI thread) puts a
// worker surface at the position in the owner window and starts the animation thread; the thread
// presents each frame for its own delay through that surface and never waits for the UI thread, so
// Stop (and the destructor) may join it from any thread, the UI thread included.
#include "ui/core/Pictures.h"
#include "ui/core/WorkerSurface.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace melno::widgets {

// The exit event of an animation: the thread waits on it between frames.
class ExitSignal {
public:
    void Set();
    bool IsSet() const;
    // Waits up to `delay`; true when the signal is set.
    bool WaitFor(std::chrono::milliseconds delay);
    // Waits without a time-out; returns when set.
    void Wait();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false;
};

// How the animation thread waits between frames (tests inject their own clock).
class IFrameClock {
public:
    virtual ~IFrameClock() = default;
    // Waits one frame's delay, ending early when `exit` is set; true when it is set.
    virtual bool WaitFrame(ExitSignal& exit, std::chrono::milliseconds delay) = 0;
};

} // namespace melno::widgets

class ImageEx {
public:
    // Delays missing from the file are read as this (in 10 ms units).
    static constexpr int kMinimumDelayUnits = 1;

    explicit ImageEx(const std::wstring& path, bool useEmbeddedColourManagement = false);
    ~ImageEx();
    ImageEx(const ImageEx&) = delete;
    ImageEx& operator=(const ImageEx&) = delete;

    // Owner's UI thread: sets the owner window and the position; when loaded, animated and not yet
    // running, starts the animation thread. False when nothing was started.
    bool InitAnimation(HWND owner, CPoint position);
    // Ends the animation thread and waits for it. Any thread; also called by the destructor.
    void Stop();

    bool IsInitialised() const { return m_initialised; }
    bool IsAnimated() const { return m_frameCount > 1; }
    bool IsRunning() const { return m_thread.joinable(); }
    unsigned GetFrameCount() const { return m_frameCount; }
    int GetWidth() const { return m_image ? m_image->width : 0; }
    int GetHeight() const { return m_image ? m_image->height : 0; }
    // A frame's delay in 10 ms units (the minimum when the file gives none).
    int FrameDelayUnits(unsigned frame) const;
    // How many frames the thread has presented.
    std::uint64_t PresentedFrames() const;
    void SetClock(std::shared_ptr<melno::widgets::IFrameClock> clock) { m_clock = std::move(clock); }

private:
    void Run();
    void PresentFrame(unsigned frame);

    std::optional<melno::ui::Animation> m_image;
    std::vector<int> m_frameDelays; // one per frame, in 10 ms units
    std::thread m_thread;
    melno::widgets::ExitSignal m_pause; // set while not paused
    melno::widgets::ExitSignal m_exit;
    HWND m_owner = nullptr;
    unsigned m_frameCount = 0;
    unsigned m_currentFrame = 0;
    bool m_initialised = false;
    bool m_paused = false;
    CPoint m_position;
    std::unique_ptr<melno::ui::WorkerSurface> m_surface;
    std::shared_ptr<melno::widgets::IFrameClock> m_clock;
    std::mutex m_stopLock;
};

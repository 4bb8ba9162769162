#pragma once
// The local camera preview: an output of the camera capture that draws each raw frame it receives,
// stretched over its window's client area. The frame's own size (from its video record) is used,
// never the camera's current one.
#include "Capture/devices/FramePresenter.h"
#include "Capture/pipeline/TOutputStreamThread.h"

#include <atomic>

class TUSBCameraCapture;

class TUSBPlayer : public TOutputStreamThread {
public:
    // The shortest time between two drawn frames.
    static constexpr std::chrono::milliseconds kPreviewFramePeriod{10};

    TUSBPlayer();
    ~TUSBPlayer() override;

    // UI thread, before Start: the window to draw into (null: none).
    void SetWindow(HWND window);
    HWND Window() const { return m_window; }
    // Before Start: the camera this player shows; the loop ends when it is cleared.
    void SetSource(TUSBCameraCapture* camera) { m_source = camera; }

    std::uint64_t FramesDrawn() const { return m_drawn.load(); }
    std::uint64_t FramesConsumed() const { return m_consumed.load(); }

protected:
    bool Run() override;

private:
    HWND m_window = nullptr;
    std::atomic<TUSBCameraCapture*> m_source{nullptr};
    FramePresenter m_presenter;
    std::atomic<std::uint64_t> m_drawn{0};
    std::atomic<std::uint64_t> m_consumed{0};
};

#pragma once
// Bases of the capture classes: the abstract capture, and the video and audio captures with their
// device records.
#include "Capture/devices/FramePresenter.h"
#include "runtime/TDevice.h"

#include <mutex>
#include <string>

class TCapture {
public:
    virtual ~TCapture() = default;
};

class TVideoCapture : public TCapture {
public:
    // The device record; owner thread, while the capture is closed.
    TVideoDevice& Video() { return m_video; }
    const TVideoDevice& Video() const { return m_video; }

    // UI thread: the window the capture draws into (null: none).
    void SetWindow(HWND window)
    {
        m_window = window;
        m_presenter.Attach(window);
    }
    HWND Window() const { return m_window; }

    void SetSnapshotPath(const std::string& path)
    {
        std::lock_guard guard(m_snapshotLock);
        m_snapshotPath = path;
        m_snapshotPending = true;
    }

protected:
    // The pending snapshot's path, cleared; empty when none is pending. Capture thread.
    std::string TakeSnapshotPath()
    {
        std::lock_guard guard(m_snapshotLock);
        if (!m_snapshotPending)
            return {};
        m_snapshotPending = false;
        return m_snapshotPath;
    }

    TVideoDevice m_video;
    HWND m_window = nullptr;
    FramePresenter m_presenter;
    std::mutex m_snapshotLock;
    std::string m_snapshotPath;
    bool m_snapshotPending = false;
};

class TAudioCapture : public TCapture {
public:
    TAudioDevice& Audio() { return m_audio; }
    const TAudioDevice& Audio() const { return m_audio; }

protected:
    TAudioDevice m_audio;
};

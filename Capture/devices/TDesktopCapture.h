#pragma once
// Desktop capture: grabs the whole screen, the work area or one window at the frame rate of its
// video record on its own thread, can draw each grab into a window and save it as a bitmap, and
// hands every grab (bottom-up B,G,R, rows of 3 x width bytes) to OnBuffer. TTDesktopCapture turns
// the grabs into raw frames for the video encoder and slows down when the sender reports a backlog.
#include "Capture/devices/TCapture.h"
#include "Capture/devices/TCaptureImage.h"
#include "av/devices/Screen.h"
#include "runtime/TTaskThread.h"
#include "platform/Sync.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TVideoEncode;

enum class DesktopSource : int { WholeScreen = 0, WorkArea = 1, OneWindow = 2 };

// The loop's time source and its wait between grabs; tests inject their own.
struct CaptureClock {
    std::function<std::uint32_t()> now;           // milliseconds
    std::function<void(std::uint32_t ms)> waitFor; // returns early on a stop or a control message
};

class TDesktopCapture : public TVideoCapture, public TTaskThread {
public:
    TDesktopCapture();
    ~TDesktopCapture() override;

    // Capture off, Close, start the loop thread. True.
    virtual bool Open();
    // Capture and drawing off, stop the loop thread. True.
    virtual bool Close();
    void EnableCapture() { m_captureEnabled = true; }
    void DisableCapture() { m_captureEnabled = false; }
    void EnableDrawing() { m_drawingEnabled = true; }
    void DisableDrawing() { m_drawingEnabled = false; }
    bool IsCaptureEnabled() const { return m_captureEnabled; }

    // Owner thread, while closed: the video record (its frame rate paces the loop).
    void SetVideo(const TVideoDevice& video);
    int FrameRate() const { return m_frameRate.load(); }

    // 0 whole screen, 1 work area, 2 one window; anything else is taken as 0.
    void SetSourceMode(int mode);
    DesktopSource SourceMode() const { return DesktopSource(m_mode.load()); }
    void SetSourceWindow(melno::devices::WindowId window) { m_sourceWindow = window; }
    // Mode 2 for a window that has no X window of its own (a child of the window kit): the screen
    // rectangle to grab instead, cut to an even size. An empty rectangle goes back to the X window.
    // Any thread; the capture thread reads it at each grab.
    void SetSourceRect(const melno::devices::ScreenRect& rect);
    melno::devices::ScreenRect SourceScreenRect() const;
    // The X display to grab; null: $DISPLAY. Owner thread, while closed.
    void SetDisplayName(const std::string& name) { m_displayName = name; }

    // The size of the frames the current settings deliver (0 x 0 when the source cannot be read).
    // Any thread but the capture thread; opens its own display connection.
    void FrameSize(int& width, int& height);

    // Grabs the whole screen or the work area now and writes it as a bitmap file at `path`. A path
    // ending in "/" or "\" is a folder: it is created and a file named after the local time
    // ("%Y%m%d%H%M%S.bmp") is written in it; otherwise the file's folder is created when missing.
    void SaveSnapshot(const std::string& path, GrabArea area);

    // Type 100 lowers the frame rate by 3, not below 8; 101 does nothing; every other type wakes
    // the loop. Runs on the sender's thread.
    int OnMessage(TMBuffer* buffer) override;
    bool Stop() override;

    // Tests: replace the loop's clock before Open.
    void SetClock(CaptureClock clock) { m_clock = std::move(clock); }
    // The number of grabs taken by the loop.
    std::uint64_t StepCount() const { return m_steps.load(); }

protected:
    bool Run() override;
    // Capture thread: one grab, bottom-up B,G,R rows of 3 x width bytes.
    virtual void OnBuffer(double time, const std::uint8_t* data, int bytes);
    // Capture thread: the same grab as a vector the receiver may take (swap out) instead of copying;
    // the next grab refills whatever it leaves. The base hands it to OnBuffer.
    virtual void OnFrame(double time, std::vector<std::uint8_t>& pixels);
    void CaptureStep();

private:
    melno::devices::ScreenRect SourceRect(melno::devices::Screen& screen);
    bool CaptureWindowDC(melno::devices::Screen& screen, melno::devices::WindowId window, TBitmap& out);
    void Deliver(TBitmap& bitmap);

    std::atomic<bool> m_captureEnabled{false};
    std::atomic<bool> m_drawingEnabled{false};
    std::atomic<int> m_mode{0};
    std::atomic<melno::devices::WindowId> m_sourceWindow{0};
    // The screen rectangle of mode 2 as four 16-bit values (left, top, width, height), so that a
    // grab never sees half of an update.
    std::atomic<std::uint64_t> m_sourceRect{0};
    std::atomic<int> m_frameRate{20};
    std::atomic<std::uint64_t> m_steps{0};
    std::string m_displayName;
    platform::Event m_wake{platform::Reset::Auto};
    CaptureClock m_clock;
    std::unique_ptr<melno::devices::Screen> m_screen; // capture thread
    TBitmap m_bitmap;                                 // capture thread: the last grab

protected:
    // Capture thread: the size of the grab being delivered.
    int m_frameWidth = 0;
    int m_frameHeight = 0;
};

class TTDesktopCapture : public TDesktopCapture {
public:
    ~TTDesktopCapture() override;
    // Moves this capture's control subscription to `encoder` and limits the encoder's input to one
    // frame (1 / 5 / 1). A null encoder changes nothing. Owner thread.
    void SetOutput(TVideoEncode* encoder);
    TVideoEncode* Output() const { return m_output.load(); }
    void SetDelivery(bool on) { m_delivery = on; }
    bool Delivery() const { return m_delivery; }

protected:
    void OnBuffer(double time, const std::uint8_t* data, int bytes) override;
    // Takes the grab into the frame for the encoder: no copy at the hand-over.
    void OnFrame(double time, std::vector<std::uint8_t>& pixels) override;

private:
    bool Accepts(TVideoEncode* output, std::size_t bytes) const;
    TMBuffer Frame() const;
    std::atomic<TVideoEncode*> m_output{nullptr};
    std::atomic<bool> m_delivery{false};
};

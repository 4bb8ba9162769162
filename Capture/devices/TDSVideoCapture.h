#pragma once
// A camera opened by its index for a check or a picture: TDSVideoCapture opens the camera, tries
// that it streams, optionally shows its picture in a window, and runs, stops and pauses it.
// TTDSVideoCapture turns each frame into a raw frame for one output. The device test uses it to
// find out whether a camera opens.
#include "Capture/devices/TCapture.h"
#include "Capture/pipeline/TOutputStreamThread.h"
#include "av/devices/Camera.h"

#include <atomic>
#include <memory>
#include <mutex>

class TDSVideoCapture : public TVideoCapture {
public:
    TDSVideoCapture();
    ~TDSVideoCapture() override;

    // Open without preview.
    virtual bool Open() { return Open(false, 0, 0); }
    // Opens the camera at the record's index and checks that it streams. With preview, frames are
    // drawn into the window (SetWindow) and width x height (when at least 1) is asked of the camera.
    // Every failure shows its message and returns false; Close is safe afterwards.
    virtual bool Open(bool preview, int width, int height);
    // True.
    virtual bool Close();
    virtual bool Run();
    virtual bool Stop();
    virtual bool Pause();
    bool IsOpen() const;

protected:
    // Camera thread: one frame. The base writes the first frame to the snapshot path, once.
    virtual void OnBuffer(double time, const std::uint8_t* data, int bytes, int width, int height);

private:
    mutable std::mutex m_lock;
    std::unique_ptr<melno::devices::Camera> m_camera;
    std::atomic<bool> m_preview{false};
};

class TTDSVideoCapture : public TDSVideoCapture {
public:
    ~TTDSVideoCapture() override;
    void SetOutput(TOutputStreamThread* output) { m_output = output; }
    void SetDelivery(bool on) { m_delivery = on; }

protected:
    void OnBuffer(double time, const std::uint8_t* data, int bytes, int width, int height) override;

private:
    std::atomic<TOutputStreamThread*> m_output{nullptr};
    std::atomic<bool> m_delivery{false};
};

#pragma once
// Camera capture: opens a camera of the device layer and, on its own thread, hands the camera's
// current frame (bottom-up B,G,R, stamped with the frame's size) to its outputs at most once every
// 50 ms: the video encoder and the local preview.
#include "Capture/pipeline/TOutputList.h"
#include "av/devices/Camera.h"
#include "runtime/TDevice.h"
#include "runtime/TTaskThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TUSBCameraCapture : public TTaskThread, public TVideoDevice {
public:
    static constexpr std::chrono::milliseconds kPollPeriod{50};

    TUSBCameraCapture();
    ~TUSBCameraCapture() override;

    // The camera named exactly `name` (case-sensitive). With showPropertyPage the camera keeps its
    // current format; else it is set to width x height when it offers that size. True only when
    // the camera opened and its format is known.
    bool OpenByName(const std::string& name, bool showPropertyPage, int width, int height);
    // The camera at `index` of the camera list (negative: false), at 320 x 240.
    bool OpenByIndex(int index, int = 0, int = 0, int = 0);
    // Stops the thread and the camera, forgets the outputs. Safe when closed.
    void Close();
    bool IsOpened() const { return m_opened.load(); }
    int ConnectedWidth() const { return m_connectedWidth.load(); }
    int ConnectedHeight() const { return m_connectedHeight.load(); }

    // Owner thread. The camera subscribes itself under each output for types 100 and 101.
    void AddOutput(TOutputStreamThread* output);
    void RemoveOutput(TOutputStreamThread* output);
    void PushToOutputs(const TMBuffer& buffer) { m_outputs.PushToOutputs(buffer); }
    void PushToOutputs(TMBuffer&& buffer) { m_outputs.PushToOutputs(std::move(buffer)); }
    std::size_t OutputCount() { return m_outputs.Count(); }

    // Control messages change a pacing value the capture loop does not use.
    int OnMessage(TMBuffer* buffer) override;
    bool Stop() override;
    std::uint64_t FramesDelivered() const { return m_delivered.load(); }

protected:
    bool Run() override;

private:
    bool Build(std::unique_ptr<melno::devices::Camera> camera, bool showPropertyPage, int width, int height);
    void OnFrame(const melno::devices::VideoFrame& frame);

    std::unique_ptr<melno::devices::Camera> m_camera;
    std::atomic<bool> m_opened{false};
    std::atomic<int> m_connectedWidth{0};
    std::atomic<int> m_connectedHeight{0};
    TOutputList m_outputs;

    // The camera's latest frame, written on its streaming thread.
    std::mutex m_frameLock;
    std::vector<std::uint8_t> m_frame;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    std::uint64_t m_frameNumber = 0;

    std::atomic<int> m_pacing{50};
    std::atomic<std::uint64_t> m_delivered{0};
};

// The video pane's holder of its camera.
class CameraCaptureWrapper {
public:
    explicit CameraCaptureWrapper(TUSBCameraCapture* camera = nullptr) : m_camera(camera) {}
    ~CameraCaptureWrapper()
    {
        if (m_camera) {
            m_camera->Close();
            delete m_camera;
        }
    }
    CameraCaptureWrapper(const CameraCaptureWrapper&) = delete;
    CameraCaptureWrapper& operator=(const CameraCaptureWrapper&) = delete;
    TUSBCameraCapture* Camera() const { return m_camera; }

private:
    TUSBCameraCapture* m_camera;
};

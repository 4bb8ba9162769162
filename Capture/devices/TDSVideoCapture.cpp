/*
 * Wraps a device-layer camera. Open looks up the record's index, optionally asks for the preview
 * size, then starts and immediately pauses the camera to prove it streams, records the size it
 * actually uses, and stores it under m_lock. Run starts streaming again with a callback into the
 * virtual OnBuffer; Stop and Pause both pause it, and Close stops it outside the lock. The base
 * OnBuffer draws frames when preview is on and writes a pending snapshot, while TTDSVideoCapture's
 * override only pushes each frame as a raw video buffer to its output.
 */
#include "Capture/devices/TDSVideoCapture.h"

#include "Capture/CaptureLog.h"
#include "Capture/devices/CaptureMessages.h"
#include "Capture/devices/TCaptureImage.h"
#include "platform/Thread.h"

#include <algorithm>

using melno::devices::DeviceError;

TDSVideoCapture::TDSVideoCapture()
{
    m_snapshotPending = true;
}

TDSVideoCapture::~TDSVideoCapture()
{
    TDSVideoCapture::Close();
}

bool TDSVideoCapture::IsOpen() const
{
    std::lock_guard guard(m_lock);
    return m_camera != nullptr;
}

bool TDSVideoCapture::Open(bool preview, int width, int height)
{
    // Closing first releases any earlier camera before the list is read.
    Close();
    const auto cameras = melno::devices::ListCameras();
    if (m_video.index < 0 || std::size_t(m_video.index) >= cameras.size()) {
        ShowCaptureMessage(L"bind device faile!");
        return false;
    }
    DeviceError error;
    auto camera = melno::devices::OpenCamera(cameras[std::size_t(m_video.index)].id, &error);
    if (!camera) {
        LOG_WARN(kTagCapture, "camera %d: %s", m_video.index, melno::devices::Describe(error));
        ShowCaptureMessage(L"Failed to Capture Filter to interfaces!");
        return false;
    }
    // A size is asked for only with preview and positive dimensions; a refusal is only logged, and
    // the camera keeps its own size.
    if (preview && width >= 1 && height >= 1) {
        melno::devices::VideoFormat wanted = camera->CurrentFormat();
        wanted.width = std::uint32_t(width);
        wanted.height = std::uint32_t(height);
        if (camera->SetFormat(wanted) != DeviceError::Ok)
            LOG_INFO(kTagCapture, "camera %d keeps its size for the preview", m_video.index);
    }
    // Set before Start so the first callback already knows whether to draw.
    m_preview = preview;
    // A camera that will not stream (in use elsewhere, broken) fails here, as a graph fails to connect.
    error = camera->Start([this](const melno::devices::VideoFrame& frame) {
        OnBuffer(frame.timeSeconds, frame.data, int(frame.size), int(frame.width), int(frame.height));
    });
    // Starting and then pausing proves the camera streams but leaves it paused until Run.
    if (error == DeviceError::Ok)
        error = camera->Pause();
    if (error != DeviceError::Ok) {
        // The camera is stopped here and destroyed by the unique_ptr on this return.
        camera->Stop();
        LOG_WARN(kTagCapture, "camera %d: %s", m_video.index, melno::devices::Describe(error));
        ShowCaptureMessage(L"GetConnectedMediaType error!");
        return false;
    }
    // The record takes the size the camera actually uses, which may differ from the one asked for.
    const melno::devices::VideoFormat connected = camera->CurrentFormat();
    m_video.width = int(connected.width);
    m_video.height = int(connected.height);
    // The lock covers only the publish; the device calls above run without it.
    std::lock_guard guard(m_lock);
    m_camera = std::move(camera);
    return true;
}

bool TDSVideoCapture::Close()
{
    std::unique_ptr<melno::devices::Camera> camera;
    {
        std::lock_guard guard(m_lock);
        camera = std::move(m_camera);
    }
    if (camera)
        camera->Stop();
    return true;
}

bool TDSVideoCapture::Run()
{
    std::lock_guard guard(m_lock);
    if (!m_camera)
        return true;
    // Each Run hands the camera a fresh callback into the virtual OnBuffer.
    if (m_camera->Start([this](const melno::devices::VideoFrame& frame) {
            OnBuffer(frame.timeSeconds, frame.data, int(frame.size), int(frame.width), int(frame.height));
        }) != DeviceError::Ok) {
        ShowCaptureMessage(L"Couldn't run the graph!");
        return false;
    }
    return true;
}

bool TDSVideoCapture::Stop()
{
    std::lock_guard guard(m_lock);
    // This pauses rather than stops, so Run can resume; only Close stops the camera.
    if (m_camera && m_camera->Pause() != DeviceError::Ok) {
        ShowCaptureMessage(L"Couldn't stop the graph!");
        return false;
    }
    return true;
}

bool TDSVideoCapture::Pause()
{
    std::lock_guard guard(m_lock);
    if (m_camera && m_camera->Pause() != DeviceError::Ok) {
        ShowCaptureMessage(L"Couldn't pause the graph!");
        return false;
    }
    return true;
}

void TDSVideoCapture::OnBuffer(double, const std::uint8_t* data, int bytes, int width, int height)
{
    // A negative byte count is passed to the presenter as 0.
    if (m_preview)
        m_presenter.Present(data, std::size_t(std::max(0, bytes)), width, height);
    if (std::string path = TakeSnapshotPath(); !path.empty())
        TCaptureImage(path, width, height, data, bytes);
}

TTDSVideoCapture::~TTDSVideoCapture()
{
    m_delivery = false;
    TDSVideoCapture::Close();
}

// This override does not call the base, so it draws no preview and writes no snapshot.
void TTDSVideoCapture::OnBuffer(double, const std::uint8_t* data, int bytes, int width, int height)
{
    TOutputStreamThread* output = m_output.load();
    if (!m_delivery || !output || bytes <= 0 || output->IsStopped())
        return;
    // The frame copies the record's video fields, then takes its size from the frame itself, since
    // the camera may not use the requested size.
    TMBuffer frame(data, std::size_t(bytes), kBufferRawVideo, std::int32_t(platform::GetTickCount()), 0);
    frame.Video().CopyFrom(m_video);
    frame.Video().width = width;
    frame.Video().height = height;
    output->PushData(std::move(frame));
}

/*
 * Opens a camera from the device layer's list, by exact name or by list position, and fixes its
 * format. The camera's streaming callback copies each frame into one shared buffer under a lock,
 * and the task thread polls that buffer every 50 ms, moving a new frame, stamped with its own
 * size, to every registered output. Outputs are subscribed for the too-fast and resume messages
 * when added and unsubscribed in Close, which also stops the thread and the camera and drops the
 * outputs, so a reopened camera needs its outputs added again.
 */
#include "Capture/devices/TUSBCameraCapture.h"

#include "Capture/CaptureLog.h"
#include "Capture/devices/CaptureMessages.h"
#include "platform/Thread.h"

#include <algorithm>

using melno::devices::DeviceError;

TUSBCameraCapture::TUSBCameraCapture()
{
    frameRate = 20;
}

TUSBCameraCapture::~TUSBCameraCapture()
{
    // Close runs here as well, so an open camera is stopped and its outputs unsubscribed before
    // the object goes.
    Close();
}

bool TUSBCameraCapture::OpenByName(const std::string& name, bool showPropertyPage, int width, int height)
{
    // Closing first means a failed open leaves the capture closed rather than still on the
    // previous camera.
    Close();
    // Only the first entry with exactly this name is tried; a later camera of the same name is
    // never reached.
    for (const auto& identity : melno::devices::ListCameras())
        if (identity.name == name) {
            DeviceError error;
            if (!Build(melno::devices::OpenCamera(identity.id, &error), showPropertyPage, width, height))
                return false;
            // Name and index are set only after Build succeeded.
            friendlyName = name;
            index = std::int32_t(identity.index);
            return true;
        }
    return false;
}

bool TUSBCameraCapture::OpenByIndex(int position, int, int, int)
{
    // The three trailing arguments are ignored: every open by index asks Build for 320 x 240.
    Close();
    if (position < 0)
        return false;
    const auto cameras = melno::devices::ListCameras();
    if (std::size_t(position) >= cameras.size())
        return false;
    DeviceError error;
    if (!Build(melno::devices::OpenCamera(cameras[std::size_t(position)].id, &error), false, 320, 240))
        return false;
    index = position;
    friendlyName = cameras[std::size_t(position)].name;
    return true;
}

// The size request keeps the camera's pixel format when it offers the size in it, else takes any
// format of that size; a camera without that size keeps its format.
bool TUSBCameraCapture::Build(std::unique_ptr<melno::devices::Camera> camera, bool showPropertyPage, int width,
                              int height)
{
    if (!camera) {
        LOG_WARN(kTagCapture, "camera: could not open");
        return false;
    }
    if (!showPropertyPage) {
        melno::devices::VideoFormat wanted = camera->CurrentFormat();
        wanted.width = std::uint32_t(std::max(0, width));
        wanted.height = std::uint32_t(std::max(0, height));
        const auto formats = camera->Formats();
        auto sameSize = [&](const melno::devices::VideoFormat& f) { return f.width == wanted.width && f.height == wanted.height; };
        auto offered = std::find_if(formats.begin(), formats.end(), [&](const auto& f) {
            return sameSize(f) && f.pixelFormat == wanted.pixelFormat;
        });
        if (offered == formats.end())
            offered = std::find_if(formats.begin(), formats.end(), sameSize);
        if (offered != formats.end()) {
            if (camera->SetFormat(*offered) != DeviceError::Ok) {
                LOG_WARN(kTagCapture, "camera: %dx%d refused", width, height);
                return false;
            }
        }
    }
    const melno::devices::VideoFormat connected = camera->CurrentFormat();
    // A camera reporting a zero dimension is not kept; the unique_ptr releases it on return.
    if (connected.width == 0 || connected.height == 0)
        return false;
    m_connectedWidth = int(connected.width);
    m_connectedHeight = int(connected.height);
    this->width = int(connected.width);
    this->height = int(connected.height);
    m_camera = std::move(camera);
    m_opened = true;
    return true;
}

void TUSBCameraCapture::Close()
{
    // The thread is stopped first, as Run calls Pause on m_camera when its loop ends.
    Stop();
    if (m_camera)
        m_camera->Stop();
    m_camera.reset();
    // Control messages queued from the old outputs are dropped.
    ControlQueue().Clear();
    {
        std::lock_guard guard(m_frameLock);
        // An empty frame makes Run skip its polls until a camera of the next open sends one.
        m_frame.clear();
        m_frameWidth = m_frameHeight = 0;
    }
    m_opened = false;
    m_connectedWidth = 0;
    m_connectedHeight = 0;
    m_outputs.ForEach([this](TOutputStreamThread& output) {
        output.Handle().Unsubscribe(kBufferStreamTooFast, &Handle());
        output.Handle().Unsubscribe(kBufferResume, &Handle());
    });
    m_outputs.Clear();
}

void TUSBCameraCapture::AddOutput(TOutputStreamThread* output)
{
    if (!output)
        return;
    m_outputs.AddOutput(output);
    output->Handle().Subscribe(kBufferStreamTooFast, &Handle());
    output->Handle().Subscribe(kBufferResume, &Handle());
}

void TUSBCameraCapture::RemoveOutput(TOutputStreamThread* output)
{
    if (!output)
        return;
    m_outputs.RemoveOutput(output);
    output->Handle().Unsubscribe(kBufferStreamTooFast, &Handle());
    output->Handle().Unsubscribe(kBufferResume, &Handle());
}

int TUSBCameraCapture::OnMessage(TMBuffer* buffer)
{
    if (!buffer)
        return 0;
    if (buffer->type == kBufferStreamTooFast) {
        // Each too-fast report adds 10.
        m_pacing += 10;
    } else if (buffer->type == kBufferResume) {
        const int pacing = m_pacing.load();
        // Resume snaps the value to a step: 250 gives 200, 130 gives 100, 60 gives 50, 50 gives
        // 40.
        m_pacing = pacing > 200 ? 200 : pacing > 100 ? 100 : pacing < 51 ? 40 : 50;
    }
    return 0;
}

bool TUSBCameraCapture::Stop()
{
    return TTaskThread::Stop();
}

void TUSBCameraCapture::OnFrame(const melno::devices::VideoFrame& frame)
{
    std::lock_guard guard(m_frameLock);
    // Runs on the camera's streaming thread; a frame Run has not taken yet is overwritten, so only
    // the latest is ever delivered.
    m_frame.assign(frame.data, frame.data + frame.size);
    m_frameWidth = int(frame.width);
    m_frameHeight = int(frame.height);
    ++m_frameNumber;
}

bool TUSBCameraCapture::Run()
{
    if (!m_camera)
        return false;
    if (m_camera->Start([this](const melno::devices::VideoFrame& frame) { OnFrame(frame); }) != DeviceError::Ok) {
        LOG_WARN(kTagCapture, "camera \"%s\": streaming did not start", friendlyName.c_str());
        return false;
    }
    std::uint64_t lastDelivered = 0;
    // WaitForStop returns true once a stop is requested, ending the loop; otherwise it returns
    // after 50 ms.
    while (!WaitForStop(kPollPeriod)) {
        TMBuffer buffer;
        {
            std::lock_guard guard(m_frameLock);
            // Each poll delivers the camera's current frame once; a camera that sends nothing new
            // delivers nothing.
            if (m_frameNumber == lastDelivered || m_frame.empty())
                continue;
            lastDelivered = m_frameNumber;
            // The frame moves into the buffer: the camera's next frame refills m_frame.
            buffer = TMBuffer(nullptr, 0, kBufferRawVideo, std::int32_t(platform::GetTickCount()), 0);
            buffer.payload.swap(m_frame);
            // The device record is copied first, then its width and height are overwritten with
            // the frame's own, which may differ from the connected size.
            buffer.Video().CopyFrom(*this);
            buffer.Video().width = m_frameWidth;
            buffer.Video().height = m_frameHeight;
        }
        // The push happens after the lock is released, so a slow output never holds up the
        // camera's callback.
        PushToOutputs(std::move(buffer));
        // Counted even when no output is listed.
        ++m_delivered;
    }
    // Pause, not Stop: the camera stays held until Close.
    m_camera->Pause();
    return true;
}

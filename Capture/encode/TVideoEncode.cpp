/*
 * Runs the video encoder loop. Raw frames are popped from the queue, and EncodeFrame checks each
 * against its size, which the override may set. It reopens the codec when the even-cropped
 * geometry or frame rate differs from the last opened one, converts the bottom-up B,G,R rows into
 * the codec's own picture, and pushes the access unit with the current SPS and PPS to the outputs.
 * Control messages set a flag from other threads, and the end of a run drops the outputs and the
 * override.
 */
#include "Capture/encode/TVideoEncode.h"

#include "Capture/CaptureLog.h"
#include "av/convert/Rgb24ToI420.h"
#include "platform/Thread.h"

using namespace std::chrono_literals;

TVideoEncode::~TVideoEncode()
{
    Stop();
}

void TVideoEncode::SetSps(const void* data, int len)
{
    m_outputs.ForEach([&](TOutputStreamThread& output) { output.SetSps(data, len); });
}

void TVideoEncode::SetPps(const void* data, int len)
{
    m_outputs.ForEach([&](TOutputStreamThread& output) { output.SetPps(data, len); });
}

int TVideoEncode::OnMessage(TMBuffer* buffer)
{
    // A null buffer or any other type leaves the flag unchanged.
    if (buffer && buffer->type == kBufferStreamTooFast)
        m_tooFast = true;
    else if (buffer && buffer->type == kBufferResume)
        m_tooFast = false;
    return 0;
}

void TVideoEncode::SetFrameOverride(const TVideoDevice& video)
{
    m_override.CopyFrom(video);
    m_overrideActive = true;
}

bool TVideoEncode::Run()
{
    // Starts at all zeros, and every accepted frame is at least 2 x 2, so the first frame of each
    // run reopens the encoder.
    Geometry last;
    m_shortFrameLogged = false;
    while (!IsStopped()) {
        if (DataQueue().Count() == 0) {
            WaitForData(kIdleWait);
            continue;
        }
        TMBuffer frame;
        DataQueue().Pop(&frame);
        if (frame.payload.empty()) {
            WaitForData(kIdleWait);
            continue;
        }
        EncodeFrame(frame, last);
    }
    DataQueue().Clear();
    m_outputs.Clear();
    m_overrideActive = false;
    return true;
}

void TVideoEncode::EncodeFrame(TMBuffer& frame, Geometry& last)
{
    if (m_overrideActive)
        frame.Video().CopyFrom(m_override);
    const TVideoDevice& video = frame.Video();
    if (video.width < 2 || video.height < 2 || video.width > 16384 || video.height > 16384) {
        LOG_WARN(kTagCapture, "video frame of %dx%d dropped", video.width, video.height);
        return;
    }
    // The frame must hold its rows: a shorter payload is dropped instead of read past.
    const std::size_t rowBytes = std::size_t(video.width) * 3;
    // E.g. 320 x 240 needs 960 * 240 = 230400 bytes, so 230399 is dropped.
    if (frame.payload.size() < rowBytes * std::size_t(video.height)) {
        if (!m_shortFrameLogged)
            LOG_WARN(kTagCapture, "video frame of %zu bytes is shorter than %dx%d RGB24; dropped", frame.payload.size(),
                        video.width, video.height);
        m_shortFrameLogged = true;
        return;
    }
    // H.264 4:2:0 needs even sizes: an odd last column or row is cropped.
    const Geometry wanted{video.width & ~1, video.height & ~1, video.frameRate};
    if (!(wanted == last)) {
        if (!m_codec.Reopen(wanted.width, wanted.height, wanted.fps, video.bitrate, video.codecParameter,
                            EncoderPreset::Fast))
            return;
        ++m_openCount;
        LOG_INFO(kTagCapture, "video fps is %d", wanted.fps);
        last = wanted;
    }
    // Converted straight into the encoder's input picture. Rows arrive bottom-up: start at the last
    // row in memory (the top of the picture) and walk back.
    const TAVCCodec::Planes picture = m_codec.Picture();
    // For 320 x 240 the top row begins at 960 * 239 = 229440, and the negative stride steps back
    // one row at a time.
    const std::uint8_t* top = frame.payload.data() + rowBytes * std::size_t(video.height - 1);
    if (!melno::av::ConvertRgb24ToI420(top, video.width, video.height, -std::ptrdiff_t(rowBytes),
                                       melno::av::PixelOrder::Bgr, picture.plane[0], picture.stride[0],
                                       picture.plane[1], picture.stride[1], picture.plane[2], picture.stride[2]))
        return;
    bool keyframe = false;
    if (!m_codec.EncodePicture(m_accessUnit, keyframe) || m_accessUnit.empty())
        return;
    TMBuffer encoded(m_accessUnit.data(), m_accessUnit.size(), kBufferH264, frame.timestamp,
                     std::int32_t(platform::GetTickCount()));
    encoded.Video().CopyFrom(frame.Video());
    encoded.Audio().CopyFrom(frame.Audio());
    encoded.keyFrame = keyframe;
    // SPS and PPS are forwarded before every access unit, so outputs added later still receive
    // them.
    if (!m_codec.Sps().empty())
        SetSps(m_codec.Sps().data(), int(m_codec.Sps().size()));
    if (!m_codec.Pps().empty())
        SetPps(m_codec.Pps().data(), int(m_codec.Pps().size()));
    PushToOutputs(std::move(encoded));
    // Counted after the push, so a test that sees the count knows the frame is finished.
    ++m_encodedCount;
}

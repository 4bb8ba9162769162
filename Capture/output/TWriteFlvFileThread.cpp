#include "Capture/output/TWriteFlvFileThread.h"

#include "Capture/CaptureLog.h"

using namespace std::chrono_literals;

TWriteFlvFileThread::~TWriteFlvFileThread()
{
    Stop();
    m_writer.Close();
}

int TWriteFlvFileThread::Open(const std::string& dir, const std::string& name)
{
    flv::StreamDescription streams;
    const TVideoDevice& video = VideoParameters();
    const TAudioDevice& audio = AudioParameters();
    streams.width = video.width & ~1; // the encoder crops odd sizes
    streams.height = video.height & ~1;
    streams.videoBitrate = video.bitrate;
    streams.frameRate = video.frameRate;
    streams.sampleRate = audio.sampleRate;
    streams.sampleBits = audio.bitsPerSample;
    streams.channels = audio.channels;
    m_videoHeaderWritten = m_audioHeaderWritten = m_videoKeySeen = false;
    m_origin.reset();
    m_opened = std::chrono::steady_clock::now();
    return m_writer.Open(dir, name, streams);
}

std::uint32_t TWriteFlvFileThread::Rebase(std::int32_t timestamp)
{
    const auto captured = std::uint32_t(timestamp);
    if (!m_origin) {
        m_origin = captured;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_opened);
        LOG_INFO(kTagCapture, "recording: the first media came %lld ms after the file was opened (capture time %u ms)",
                 static_cast<long long>(waited.count()), captured);
    }
    const auto offset = std::int32_t(captured - *m_origin);
    return offset > 0 ? std::uint32_t(offset) : 0;
}

bool TWriteFlvFileThread::WriteNext()
{
    if (DataQueue().Count() == 0)
        return false;
    TMBuffer buffer;
    DataQueue().Pop(&buffer);
    if (buffer.payload.empty())
        return true;
    if (buffer.type == kBufferH264) {
        // Video before the first key frame cannot be decoded; it is left out and sets no origin.
        if (!buffer.keyFrame && !m_videoKeySeen)
            return true;
        m_videoKeySeen = true;
        if (!m_videoHeaderWritten) {
            const TStreamHeaders headers = Headers();
            if (!headers.sps.empty() && !headers.pps.empty()) {
                m_videoHeaderWritten = true;
                m_writer.WriteAvcHeader(headers.sps, headers.pps);
            }
        }
        m_writer.WriteTag(flv::kTagVideo, buffer.payload, Rebase(buffer.timestamp), buffer.keyFrame);
    } else if (buffer.type == kBufferAac) {
        if (!m_audioHeaderWritten) {
            const TStreamHeaders headers = Headers();
            if (!headers.audioConfig.empty()) {
                m_audioHeaderWritten = true;
                m_writer.WriteAacHeader(headers.audioConfig);
            }
        }
        m_writer.WriteTag(flv::kTagAudio, buffer.payload, Rebase(buffer.timestamp), false);
    }
    return true;
}

bool TWriteFlvFileThread::Stop()
{
    if (!TOutputStreamThread::Stop())
        return false;
    // A run that was stopped before it began leaves its buffers queued; the thread has ended, so
    // the writer is ours here.
    while (WriteNext()) {
    }
    m_writer.Close();
    return true;
}

bool TWriteFlvFileThread::Run()
{
    while (!IsStopped())
        if (!WriteNext())
            WaitForData(kIdleWait);
    // The owner detaches the recorder from the encoders before stopping it: what is queued now is
    // the end of the recording.
    while (WriteNext()) {
    }
    DataQueue().Clear();
    m_writer.Close();
    return true;
}

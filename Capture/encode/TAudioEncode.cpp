/*
 * Runs the audio encoder loop. Each pass makes sure the AAC codec is open, waits while the input
 * queue is empty, and passes each non-empty PCM buffer to EncodeBuffer. EncodeBuffer cuts the
 * buffer into codec-sized pieces and hands every resulting frame, with the decoder configuration,
 * to all outputs. Ending a run empties the queue and the output list.
 */
#include "Capture/encode/TAudioEncode.h"

#include "Capture/CaptureLog.h"
#include "platform/Thread.h"

using namespace std::chrono_literals;

TAudioEncode::TAudioEncode()
{
    m_input.Queue().SetLimits(2, 5, 1);
}

TAudioEncode::~TAudioEncode()
{
    Stop();
    m_input.Queue().Clear();
}

bool TAudioEncode::Stop()
{
    m_input.Wake();
    return TTaskThread::Stop();
}

bool TAudioEncode::Run()
{
    while (!IsStopped()) {
        // Called on every pass. EncodeBuffer drops buffers while the codec is not open.
        m_codec.Open(44100, 16, 2);
        if (m_input.Queue().Count() == 0) {
            m_input.WaitFor(kIdleWait);
            continue;
        }
        TMBuffer pcm;
        m_input.Queue().Pop(&pcm);
        if (!pcm.payload.empty()) {
            DispatchOne();
            EncodeBuffer(pcm);
        }
    }
    // A later run starts with no queued PCM and no outputs until they are added again.
    m_input.Queue().Clear();
    m_outputs.Clear();
    return true;
}

void TAudioEncode::EncodeBuffer(const TMBuffer& pcm)
{
    if (!m_codec.IsOpen())
        return;
    // The encoder and the stream headers describe 44100 Hz 16-bit stereo; other PCM would play at
    // the wrong speed, so it is refused.
    const TAudioDevice& format = pcm.Audio();
    if (unsigned(format.sampleRate) != m_codec.Rate() || format.bitsPerSample != 16 ||
        unsigned(format.channels) != m_codec.Channels()) {
        if (!m_formatLogged)
            LOG_WARN(kTagCapture, "PCM of %d Hz, %d bits, %d channels dropped: the encoder takes %u Hz 16-bit, %u channels",
                        format.sampleRate, format.bitsPerSample, format.channels, m_codec.Rate(), m_codec.Channels());
        // Never reset, so the warning appears once for the life of the object.
        m_formatLogged = true;
        return;
    }
    const std::size_t bytesPerFrame = std::size_t(m_codec.Channels()) * 2;
    // Rounded down to whole sample frames. With 2 channels a frame is 4 bytes, so 8191 bytes
    // encode as 8188.
    const std::size_t length = pcm.payload.size() - pcm.payload.size() % bytesPerFrame;
    const std::size_t pieceBytes = m_codec.InputBytes();
    for (std::size_t offset = 0; offset < length; offset += pieceBytes) {
        const std::size_t piece = std::min(pieceBytes, length - offset);
        const auto* samples = reinterpret_cast<const std::int16_t*>(pcm.payload.data() + offset);
        const std::uint32_t pieceTime =
            std::uint32_t(pcm.timestamp) + std::uint32_t(offset / bytesPerFrame * 1000 / m_codec.Rate());
        // The count is int16 samples over all channels, not frames. The last piece may be shorter
        // than InputBytes.
        for (AacFrame& frame : m_codec.Encode(samples, unsigned(piece / 2), pieceTime)) {
            const Bytes& config = m_codec.DecoderSpecificInfo();
            // The configuration goes to every output before each frame, not only before the first.
            m_outputs.ForEach(
                [&](TOutputStreamThread& output) { output.SetAudioConfig(config.data(), int(config.size())); });
            TMBuffer encoded(frame.data.data(), frame.data.size(), kBufferAac, std::int32_t(frame.timestamp),
                             std::int32_t(platform::GetTickCount()));
            PushToOutputs(std::move(encoded));
        }
    }
}

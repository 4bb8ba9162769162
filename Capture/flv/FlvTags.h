#pragma once
// Pure FLV byte builders, shared by the RTMP connection (message bodies) and the FLV file writer
// (whole tags). Nothing here does I/O or keeps state.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

using ByteSpan = std::span<const std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

namespace flv {

constexpr std::uint8_t kTagAudio = 8;
constexpr std::uint8_t kTagVideo = 9;
constexpr std::uint8_t kTagScript = 18;
constexpr std::size_t kTagHeaderSize = 11;
constexpr std::size_t kMaxSequenceHeader = 1024;

// Stream-kind bits of the file header's flags byte.
constexpr std::uint8_t kHasAudio = 0x04;
constexpr std::uint8_t kHasVideo = 0x01;

// The 13 bytes that open a file: "FLV", version 1, flags, data offset 9, previous tag size 0.
Bytes FileHeader(std::uint8_t flags);

// AVC sequence header body: 17 00 00 00 00, then the decoder configuration record with one SPS and
// one PPS (4-byte NAL lengths). Empty when the SPS is shorter than 4 bytes, the PPS is empty, or the
// body would exceed kMaxSequenceHeader.
Bytes AvcSequenceHeader(ByteSpan sps, ByteSpan pps);

// AAC sequence header body: AF 00 and the first two bytes of the AudioSpecificConfig; 12 10
// (AAC-LC, 44100 Hz, stereo) when fewer than two bytes are known.
Bytes AacSequenceHeader(ByteSpan audioSpecificConfig);

// Video frame body: 17 (key frame) or 27, 01 (NAL units), the 24-bit composition time, then the
// access unit as the encoder framed it (4-byte big-endian length before each NAL unit).
enum class FrameKind { Key, Inter };
Bytes VideoFrameBody(ByteSpan accessUnit, FrameKind kind, std::int32_t compositionTimeMs = 0);

// Audio frame body: AF 01 and one raw AAC frame.
Bytes AudioFrameBody(ByteSpan aacFrame);

// A whole tag: 11-byte header (type, 24-bit body size, timestamp low 24 bits then high 8 bits,
// stream id 0), the body, and the 4-byte previous-tag size (11 + body size).
Bytes Tag(std::uint8_t type, std::uint32_t timestampMs, ByteSpan body);

// AMF0 writer for the script tag.
class AMFBuffer {
public:
    void WriteNumber(double value);             // 00 + big-endian IEEE-754 double
    void WriteString(std::string_view text);    // 02 + 16-bit length + bytes
    void WriteKey(std::string_view key);        // 16-bit length + bytes, no marker
    void WriteEcmaArrayStart(std::uint32_t count);
    void WriteObjectEnd();                      // 00 00 09
    std::size_t Size() const { return m_bytes.size(); }
    const Bytes& Data() const { return m_bytes; }

private:
    Bytes m_bytes;
};

// What the onMetaData script tag describes.
struct StreamDescription {
    int width = 640;
    int height = 480;
    int videoBitrate = 400;
    int frameRate = 20;
    int sampleRate = 44100;
    int sampleBits = 16;
    int channels = 2;
};

// onMetaData body: the string "onMetaData" and an ECMA array of 12 numbers (duration, width, height,
// videodatarate, framerate, videocodecid 7, audiodatarate 100, audiosamplerate, audiosamplesize,
// stereo, audiocodecid 10, filesize). `durationOffset` and `fileSizeOffset` receive the offsets
// within the body of the 00 marker of the duration and file-size values, which are written as 0.
struct MetaDataBody {
    Bytes body;
    std::size_t durationOffset = 0;
    std::size_t fileSizeOffset = 0;
};
MetaDataBody OnMetaData(const StreamDescription& streams);

// The 9 bytes of an AMF0 number, for patching a value in place.
Bytes AmfNumber(double value);

} // namespace flv

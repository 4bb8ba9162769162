/*
 * Builds FLV byte sequences, each in a fresh vector: the file header, the AVC and AAC sequence
 * headers, frame bodies, whole tags with their size fields, and the AMF0 onMetaData script body.
 * OnMetaData drives AMFBuffer and records where the duration and file-size numbers sit, so a
 * writer can later overwrite them with AmfNumber.
 */
#include "Capture/flv/FlvTags.h"

#include <bit>
#include <cstring>

namespace flv {
namespace {

// Appends the low `bytes` bytes of value, most significant first; for example 0x0A with 2 gives 00
// 0A.
void PutBig(Bytes& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(std::uint8_t(value >> (8 * i)));
}

} // namespace

Bytes FileHeader(std::uint8_t flags)
{
    return {'F', 'L', 'V', 0x01, flags, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00};
}

Bytes AvcSequenceHeader(ByteSpan sps, ByteSpan pps)
{
    // 16 is the fixed part of the body: 11 bytes before the SPS length, the two 2-byte lengths and
    // the PPS count. An SPS of 1000 bytes and a PPS of 8 give exactly 1024 and are kept.
    if (sps.size() < 4 || pps.empty() || sps.size() + pps.size() + 16 > kMaxSequenceHeader)
        return {};
    // sps[1..3] are copied as profile, compatibility and level, which is why the SPS needs at
    // least 4 bytes. FF selects 4-byte NAL lengths and E1 announces one SPS.
    Bytes out{0x17, 0x00, 0x00, 0x00, 0x00, 0x01, sps[1], sps[2], sps[3], 0xFF, 0xE1};
    PutBig(out, sps.size(), 2);
    out.insert(out.end(), sps.begin(), sps.end());
    out.push_back(0x01);
    PutBig(out, pps.size(), 2);
    out.insert(out.end(), pps.begin(), pps.end());
    return out;
}

Bytes AacSequenceHeader(ByteSpan config)
{
    // Bytes after the first two are not carried.
    if (config.size() >= 2)
        return {0xAF, 0x00, config[0], config[1]};
    return {0xAF, 0x00, 0x12, 0x10};
}

Bytes VideoFrameBody(ByteSpan accessUnit, FrameKind kind, std::int32_t compositionTimeMs)
{
    Bytes out;
    out.reserve(accessUnit.size() + 5);
    out.push_back(kind == FrameKind::Key ? 0x17 : 0x27);
    out.push_back(0x01);
    // A negative composition time keeps the low 24 bits of its two's-complement form.
    PutBig(out, std::uint32_t(compositionTimeMs) & 0xFFFFFF, 3);
    out.insert(out.end(), accessUnit.begin(), accessUnit.end());
    return out;
}

Bytes AudioFrameBody(ByteSpan aacFrame)
{
    Bytes out;
    out.reserve(aacFrame.size() + 2);
    out.push_back(0xAF);
    out.push_back(0x01);
    out.insert(out.end(), aacFrame.begin(), aacFrame.end());
    return out;
}

Bytes Tag(std::uint8_t type, std::uint32_t timestampMs, ByteSpan body)
{
    Bytes out;
    out.reserve(kTagHeaderSize + body.size() + 4);
    out.push_back(type);
    PutBig(out, body.size() & 0xFFFFFF, 3);
    // The timestamp is split: 0x12345678 becomes 34 56 78, then 12.
    PutBig(out, timestampMs & 0xFFFFFF, 3);
    out.push_back(std::uint8_t(timestampMs >> 24));
    PutBig(out, 0, 3);
    out.insert(out.end(), body.begin(), body.end());
    // The trailing size counts the header and the body, not itself.
    PutBig(out, kTagHeaderSize + body.size(), 4);
    return out;
}

Bytes AmfNumber(double value)
{
    Bytes out{0x00};
    PutBig(out, std::bit_cast<std::uint64_t>(value), 8);
    return out;
}

void AMFBuffer::WriteNumber(double value)
{
    const Bytes number = AmfNumber(value);
    m_bytes.insert(m_bytes.end(), number.begin(), number.end());
}

void AMFBuffer::WriteKey(std::string_view key)
{
    PutBig(m_bytes, key.size() & 0xFFFF, 2);
    // Keys longer than 65535 bytes are cut to that length, so the length prefix and the bytes
    // written agree.
    m_bytes.insert(m_bytes.end(), key.begin(), key.begin() + (key.size() & 0xFFFF));
}

void AMFBuffer::WriteString(std::string_view text)
{
    m_bytes.push_back(0x02);
    WriteKey(text);
}

void AMFBuffer::WriteEcmaArrayStart(std::uint32_t count)
{
    m_bytes.push_back(0x08);
    PutBig(m_bytes, count, 4);
}

void AMFBuffer::WriteObjectEnd()
{
    m_bytes.insert(m_bytes.end(), {0x00, 0x00, 0x09});
}

MetaDataBody OnMetaData(const StreamDescription& s)
{
    MetaDataBody result;
    AMFBuffer amf;
    amf.WriteString("onMetaData");
    // The count 12 must match the number of entry calls below.
    amf.WriteEcmaArrayStart(12);
    const auto entry = [&](std::string_view key, double value, std::size_t* offset = nullptr) {
        amf.WriteKey(key);
        // The offset is taken before WriteNumber, so it marks the 00 marker and the 9 bytes of
        // AmfNumber can replace the value whole.
        if (offset)
            *offset = amf.Size();
        amf.WriteNumber(value);
    };
    entry("duration", 0, &result.durationOffset);
    entry("width", s.width);
    entry("height", s.height);
    entry("videodatarate", s.videoBitrate);
    entry("framerate", s.frameRate);
    entry("videocodecid", 7);
    entry("audiodatarate", 100);
    entry("audiosamplerate", s.sampleRate);
    entry("audiosamplesize", s.sampleBits);
    entry("stereo", s.channels);
    entry("audiocodecid", 10);
    entry("filesize", 0, &result.fileSizeOffset);
    amf.WriteObjectEnd();
    result.body = amf.Data();
    return result;
}

} // namespace flv

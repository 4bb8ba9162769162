/*
 * Wraps an x264 encoder for I420 frames and returns each picture as length-prefixed NAL units,
 * keeping the last SPS and PPS seen. Reopen releases any previous encoder and builds a baseline
 * low-latency one whose bitrate comes from BitrateForFps; Encode copies a packed frame into the
 * encoder's picture, or a caller writes through Picture, and EncodePicture encodes it. Release,
 * shared by the destructor and Reopen, frees the picture before closing the encoder.
 */
#include "Capture/encode/TAVCCodec.h"

#include "Capture/CaptureLog.h"

#include <cstring>

extern "C" {
#include <x264.h>
}

AvcRate BitrateForFps(int fps)
{
    // Rate in x264's kbit/s by frame rate, with a VBV cap 10% higher: 15 fps gives 14 * 15 + 54 =
    // 264 and cap 290; 20 fps and up give 384 and 422; 2 to 7 fps and anything below 1 give 40.
    int bitrate = 40;
    if (fps >= 20)
        bitrate = 384;
    else if (fps >= 17)
        bitrate = 12 * fps + 116;
    else if (fps >= 14)
        bitrate = 14 * fps + 54;
    else if (fps >= 11)
        bitrate = 16 * fps - 6;
    else if (fps >= 8)
        bitrate = 22 * fps - 116;
    else if (fps == 1)
        bitrate = 16;
    return {bitrate, int(bitrate * 1.1)};
}

TAVCCodec::TAVCCodec() : m_param(new x264_param_t{}), m_picture(nullptr) {}

TAVCCodec::~TAVCCodec()
{
    Release();
    delete m_param;
}

void TAVCCodec::Release()
{
    if (m_picture) {
        x264_picture_clean(m_picture);
        delete m_picture;
        m_picture = nullptr;
    }
    if (m_encoder) {
        x264_encoder_close(m_encoder);
        m_encoder = nullptr;
    }
}

bool TAVCCodec::Reopen(int width, int height, int fps, int bitrate, int fifth, EncoderPreset preset)
{
    Release();
    m_width = width;
    m_height = height;
    m_fps = fps;
    m_bitrate = bitrate;
    m_fifth = fifth;
    // Values are stored before the check, so they hold the last request even when it fails; I420
    // halves both chroma dimensions, so odd sizes are refused.
    if (width <= 0 || height <= 0 || fps <= 0 || bitrate <= 0 || (width & 1) || (height & 1))
        return false;

    x264_param_t& p = *m_param;
    if (preset == EncoderPreset::Fast) {
        x264_param_default_preset(&p, "superfast", "zerolatency");
        x264_param_apply_profile(&p, "baseline");
        p.rc.f_rf_constant = 30.0f;
        p.rc.f_rf_constant_max = 40.0f;
    } else {
        x264_param_default_preset(&p, "medium", "zerolatency");
        x264_param_apply_profile(&p, "baseline");
        p.rc.f_rf_constant = 25.0f;
        p.rc.f_rf_constant_max = 45.0f;
    }
    p.i_width = width;
    p.i_height = height;
    p.i_bframe = 0;
    p.rc.i_rc_method = X264_RC_ABR;
    p.i_log_level = X264_LOG_NONE;
    // A keyframe at least every fps frames, with headers repeated on it, so EncodePicture can
    // refresh m_sps and m_pps.
    p.i_keyint_max = fps;
    p.rc.b_mb_tree = 0;
    p.rc.i_lookahead = 0;
    p.b_repeat_headers = 1;
    p.i_fps_num = std::uint32_t(fps);
    p.i_fps_den = 1;
    // Rate control uses the frame-rate table; the bitrate argument is only checked and stored.
    const AvcRate rate = BitrateForFps(fps);
    p.rc.i_bitrate = rate.bitrate;
    p.rc.i_vbv_max_bitrate = rate.vbvMaximum;

    m_encoder = x264_encoder_open(&p);
    if (!m_encoder)
        return false;
    ++m_openCount;
    m_width = p.i_width;
    m_height = p.i_height;
    m_picture = new x264_picture_t;
    // The picture is deleted and nulled first so Release does not clean a picture whose allocation
    // failed.
    if (x264_picture_alloc(m_picture, X264_CSP_I420, m_width, m_height) != 0) {
        delete m_picture;
        m_picture = nullptr;
        Release();
        return false;
    }
    return true;
}

namespace {

// Length of the Annex B start code a NAL payload begins with, 0 when it has none.
std::size_t StartCodeLength(const std::uint8_t* data, int size)
{
    if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1)
        return 4;
    if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1)
        return 3;
    return 0;
}

} // namespace

bool TAVCCodec::Encode(const std::uint8_t* i420, std::size_t len, Bytes& out, bool& keyframe)
{
    out.clear();
    keyframe = false;
    const std::size_t area = std::size_t(m_width) * std::size_t(m_height);
    // Only an exactly packed frame is taken: 640x480 needs 307200 luma plus two 76800 chroma
    // bytes, 460800 in all.
    if (!m_encoder || !m_picture || !i420 || len != area * 3 / 2)
        return false;
    const Planes planes = Picture();
    const std::uint8_t* from = i420;
    for (int p = 0; p < 3; ++p) {
        const int width = p == 0 ? m_width : m_width / 2, height = p == 0 ? m_height : m_height / 2;
        // Copies row by row because the encoder's stride may exceed the width.
        for (int y = 0; y < height; ++y, from += width)
            std::memcpy(planes.plane[p] + std::ptrdiff_t(y) * planes.stride[p], from, std::size_t(width));
    }
    return EncodePicture(out, keyframe);
}

TAVCCodec::Planes TAVCCodec::Picture() const
{
    Planes planes{};
    if (!m_encoder || !m_picture)
        return planes;
    for (int p = 0; p < 3; ++p) {
        planes.plane[p] = m_picture->img.plane[p];
        planes.stride[p] = m_picture->img.i_stride[p];
    }
    return planes;
}

bool TAVCCodec::EncodePicture(Bytes& out, bool& keyframe)
{
    out.clear();
    keyframe = false;
    if (!m_encoder || !m_picture)
        return false;
    m_picture->i_type = X264_TYPE_AUTO;

    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t output;
    if (x264_encoder_encode(m_encoder, &nals, &count, m_picture, &output) < 0 || count <= 0)
        return false;
    ++m_picture->i_pts;

    for (int i = 0; i < count; ++i) {
        const x264_nal_t& nal = nals[i];
        const std::size_t start = StartCodeLength(nal.p_payload, nal.i_payload);
        if (start == 0)
            continue;
        const std::uint8_t* body = nal.p_payload + start;
        const std::size_t size = std::size_t(nal.i_payload) - start;
        if (nal.i_type == NAL_SPS)
            m_sps.assign(body, body + size);
        else if (nal.i_type == NAL_PPS)
            m_pps.assign(body, body + size);
        // Replaces the start code with a 4-byte big-endian length, so a 10-byte NAL is written as
        // 00 00 00 0A followed by its body.
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(std::uint8_t(size >> shift));
        out.insert(out.end(), body, body + size);
    }
    keyframe = output.i_type == X264_TYPE_IDR;
    return !out.empty();
}

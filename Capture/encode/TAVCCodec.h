#pragma once
// H.264 encoder over x264: fixed parameters for live publishing, the bitrate taken from the frame
// rate, output framed as length-prefixed NAL units, and the last SPS and PPS kept for the stream
// headers. Owned and used by one video encoder thread.
#include "Capture/flv/FlvTags.h"

#include <cstdint>

struct x264_t;
struct x264_param_t;
struct x264_picture_t;

struct AvcRate {
    int bitrate;    // kbit/s
    int vbvMaximum; // kbit/s
};
// The encoding bitrate for a frame rate (the requested bitrate is not used for encoding).
AvcRate BitrateForFps(int fps);

enum class EncoderPreset { Fast, Medium };

class TAVCCodec {
public:
    TAVCCodec();
    ~TAVCCodec();
    TAVCCodec(const TAVCCodec&) = delete;
    TAVCCodec& operator=(const TAVCCodec&) = delete;

    // Closes any open encoder and opens a new one for the geometry and rate. False, leaving the
    // codec closed, when width, height, fps or bitrate is 0 or negative, when width or height is odd
    // (H.264 4:2:0 needs even sizes) or when x264 refuses the parameters.
    bool Reopen(int width, int height, int fps, int bitrate, int fifth, EncoderPreset preset);

    // Encodes one contiguous I420 picture of exactly width * height * 3 / 2 bytes. `out` receives
    // the access unit (4-byte big-endian length before each NAL unit); `keyframe` is true for an
    // IDR picture. False when closed, on a size mismatch or when x264 produced nothing.
    bool Encode(const std::uint8_t* i420, std::size_t len, Bytes& out, bool& keyframe);

    // The encoder's own input picture (Y, U, V planes and their row strides), for a caller that
    // converts straight into it and then calls EncodePicture. All null while closed.
    struct Planes {
        std::uint8_t* plane[3];
        int stride[3];
    };
    Planes Picture() const;
    // Encodes the picture as filled through Picture(); results as for Encode.
    bool EncodePicture(Bytes& out, bool& keyframe);

    bool IsOpen() const { return m_encoder != nullptr; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Fps() const { return m_fps; }
    int Bitrate() const { return m_bitrate; }
    // The last SPS and PPS the encoder produced, without start code; empty before the first.
    const Bytes& Sps() const { return m_sps; }
    const Bytes& Pps() const { return m_pps; }
    // How many times an encoder was opened; the video thread's tests count re-openings with it.
    int OpenCount() const { return m_openCount; }

private:
    void Release();

    int m_width = 640;
    int m_height = 480;
    int m_fps = 20;
    int m_fifth = 5;
    int m_bitrate = 400;
    x264_t* m_encoder = nullptr;
    x264_param_t* m_param = nullptr;
    x264_picture_t* m_picture = nullptr;
    Bytes m_sps;
    Bytes m_pps;
    int m_openCount = 0;
};

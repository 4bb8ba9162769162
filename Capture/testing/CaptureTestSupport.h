#pragma once
// Helpers for the capture tests: an output that keeps what it is given and a raw frame; the
// bounded wait and the temporary folder are the shared ones.
#include "Capture/pipeline/TOutputStreamThread.h"
#include "runtime/TestSupport.h"

#include <chrono>
#include <string>
#include <vector>

using TempFolder = testsupport::TempDir;
using testsupport::WaitUntil;

// A running output that never reads its queue: the test pops what arrived.
class RecordingOutput : public TOutputStreamThread {
public:
    RecordingOutput() { DataQueue().SetLimits(1000, 500, 1); }
    ~RecordingOutput() override { Stop(); }

    std::vector<TMBuffer> Drain()
    {
        std::vector<TMBuffer> out;
        while (DataQueue().Count() > 0) {
            TMBuffer buffer;
            DataQueue().Pop(&buffer);
            out.push_back(std::move(buffer));
        }
        return out;
    }

protected:
    bool Run() override
    {
        while (!IsStopped())
            WaitForStop(std::chrono::milliseconds(50));
        return true;
    }
};

// A bottom-up B,G,R frame of one colour.
inline TMBuffer RawFrame(int width, int height, std::int32_t timestamp, std::uint8_t b = 40, std::uint8_t g = 90,
                         std::uint8_t r = 200, std::size_t payloadSize = 0)
{
    std::vector<std::uint8_t> pixels(payloadSize ? payloadSize : std::size_t(width) * height * 3);
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
    }
    TMBuffer frame(pixels.data(), pixels.size(), kBufferRawVideo, timestamp, 0);
    frame.Video().width = width;
    frame.Video().height = height;
    return frame;
}


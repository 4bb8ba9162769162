/*
 * Tests the header store of an output stream through RecordingOutput. A reader racing a writer
 * that alternates two SPS sizes must only ever see one whole SPS, and the setters must refuse
 * headers that are too long, null or empty.
 */
#include "Capture/TOutputStreamThread.h"

#include "Capture/CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(OutputStreamThread, HeadersAreNeverSeenHalfWritten)
{
    RecordingOutput output;
    const Bytes shortSps(8, 0x11), longSps(600, 0x22), pps(4, 0x33);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < 20000; ++i) {
            const Bytes& sps = i % 2 ? longSps : shortSps;
            output.SetVideoHeaders(sps.data(), int(sps.size()), pps.data(), int(pps.size()));
        }
        done = true;
    });
    int reads = 0;
    // Reads until the producer finishes; a torn copy would match neither buffer and fail the
    // assertion.
    while (!done) {
        const TStreamHeaders headers = output.Headers();
        if (!headers.sps.empty()) {
            ASSERT_TRUE(headers.sps == shortSps || headers.sps == longSps);
        }
        ++reads;
    }
    producer.join();
    EXPECT_GT(reads, 0);
}

TEST(OutputStreamThread, RefusesHeadersItCannotHold)
{
    RecordingOutput output;
    const Bytes big(1025, 1), fine(1024, 2);
    // 1025 bytes are refused while 1024 are kept below, which fixes the limit at 1024; a null
    // pointer and a zero length are refused as well.
    output.SetSps(big.data(), int(big.size()));
    output.SetPps(nullptr, 4);
    output.SetAudioConfig(fine.data(), 0);
    EXPECT_TRUE(output.Headers().sps.empty());
    EXPECT_TRUE(output.Headers().pps.empty());
    EXPECT_TRUE(output.Headers().audioConfig.empty());
    output.SetSps(fine.data(), int(fine.size()));
    EXPECT_EQ(output.Headers().sps, fine);
}

} // namespace

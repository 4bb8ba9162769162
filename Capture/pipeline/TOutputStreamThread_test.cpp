/*
 * Tests the base stage's header storage and the output list's hand-off. A reader racing a writer
 * never sees a mixed SPS. A given-up buffer reaches each running output whole while a stopped one
 * gets nothing. Headers that are null, empty or over 1024 bytes are refused.
 */
#include "Capture/pipeline/TOutputStreamThread.h"

#include "Capture/testing/CaptureTestSupport.h"
#include "Capture/pipeline/TOutputList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(OutputStreamThread, HeadersAreNeverSeenHalfWritten)
{
    RecordingOutput output;
    const Bytes shortSps(8, 0x11), longSps(600, 0x22), pps(4, 0x33);
    constexpr int kWantedReads = 1000;
    std::atomic<int> reads{0};
    std::atomic<bool> done{false};
    // The writer goes on until the reader has looked often enough, however late the reader is
    // scheduled; the deadline only ends a reader that never runs.
    std::thread producer([&] {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Makes at least 20000 writes, then keeps going until the reader has made kWantedReads
        // reads or 30 s pass. The SPS alternates between 8 and 600 bytes, so a half-copied value
        // would differ from both.
        for (int i = 0; i < 20000 || (reads < kWantedReads && std::chrono::steady_clock::now() < deadline); ++i) {
            const Bytes& sps = i % 2 ? longSps : shortSps;
            output.SetVideoHeaders(sps.data(), int(sps.size()), pps.data(), int(pps.size()));
        }
        done = true;
    });
    int torn = 0;
    while (!done) {
        const TStreamHeaders headers = output.Headers();
        // An empty SPS can only be seen before the first write; any other value must equal one of
        // the two written whole.
        if (!headers.sps.empty() && headers.sps != shortSps && headers.sps != longSps)
            ++torn;
        ++reads;
    }
    producer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GE(reads, kWantedReads);
}

TEST(OutputList, AGivenUpBufferReachesEveryRunningOutputWhole)
{
    RecordingOutput first, stopped, last;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(last.Start());
    TOutputList list;
    for (TOutputStreamThread* output : {static_cast<TOutputStreamThread*>(&first), static_cast<TOutputStreamThread*>(&stopped),
                                        static_cast<TOutputStreamThread*>(&last)})
        list.AddOutput(output);
    // The temporary goes to the moving overload: first gets a copy, last takes the buffer itself,
    // and stopped, which was never started, is skipped.
    list.PushToOutputs(RawFrame(4, 2, 7));
    for (RecordingOutput* output : {&first, &last}) {
        const auto got = output->Drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].payload, RawFrame(4, 2, 7).payload);
        EXPECT_EQ(got[0].timestamp, 7);
    }
    EXPECT_TRUE(stopped.Drain().empty()) << "a stopped output gets nothing";
}

TEST(OutputStreamThread, RefusesHeadersItCannotHold)
{
    RecordingOutput output;
    // 1025 is one past kMaxHeader; 1024 is exactly the limit and is stored, as the last check
    // shows.
    const Bytes big(1025, 1), fine(1024, 2);
    output.SetSps(big.data(), int(big.size()));
    output.SetPps(nullptr, 4);
    // A length of 0 is refused even with valid data.
    output.SetAudioConfig(fine.data(), 0);
    EXPECT_TRUE(output.Headers().sps.empty());
    EXPECT_TRUE(output.Headers().pps.empty());
    EXPECT_TRUE(output.Headers().audioConfig.empty());
    output.SetSps(fine.data(), int(fine.size()));
    EXPECT_EQ(output.Headers().sps, fine);
}

} // namespace

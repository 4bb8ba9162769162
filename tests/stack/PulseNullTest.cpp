#include "tests/support/Stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace melno::test;
using testing::HasSubstr;

TEST(PulseNullPeer, StartsAnswersAndStops) {
  PulseNull pulse;
  int pid = pulse.Pid();
  auto environment = pulse.ClientEnvironment();

  auto info = RunCommand({"pactl", "info"}, 10s, environment);
  ASSERT_EQ(info.exitCode, 0) << info.output;
  EXPECT_THAT(info.output, HasSubstr("Default Sink: " + pulse.SinkName()));
  EXPECT_THAT(info.output, HasSubstr("Default Source: " + pulse.MonitorSource()));

  // The monitor serves as a microphone: a tenth of a second of 48 kHz stereo s16 is 19,200 bytes.
  auto capture = RunCommand(
      {"bash", "-c",
       "parec --latency-msec=20 --raw --format=s16le --rate=48000 --channels=2 -d \"$1\" "
       "| head -c 19200 | wc -c",
       "_", pulse.MonitorSource()},
      10s, environment);
  ASSERT_EQ(capture.exitCode, 0) << capture.output;
  EXPECT_THAT(capture.output, HasSubstr("19200"));

  pulse.Stop();
  EXPECT_FALSE(ProcessAlive(pid));
  EXPECT_NE(RunCommand({"pactl", "info"}, 10s, environment).exitCode, 0);
}

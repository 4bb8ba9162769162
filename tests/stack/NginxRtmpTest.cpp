/*
 * Exercises the nginx RTMP peer end to end: a prober subscribes to a stream name, ffmpeg publishes
 * a second of test video and sine audio to it, and both the live prober and the one recorded file
 * must report h264 and aac. The player has to appear in nginx's error log before anything is
 * published. A second test kills the server, restarts it and checks that it returns on the same
 * port with a new process that accepts a publish.
 */
#include "tests/support/Stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace melno::test;
using testing::HasSubstr;

namespace {

// One second of synthetic H.264 video and AAC audio published as FLV over RTMP.
CommandResult Publish(const std::string& url) {
  // With -re the input is read at its own rate, so publishing takes about one second; -g 25 at 25
  // frames per second puts one keyframe in each second.
  return RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                     "testsrc=size=320x240:rate=25:duration=1", "-f", "lavfi", "-i",
                     "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
                     "-g", "25", "-c:a", "aac", "-f", "flv", url},
                    30s);
}

// The read time-out (30 s, as long as the publisher's bound) outlasts a publisher slow to start.
std::vector<std::string> ProbeCommand(const std::string& input) {
  // The durations are in microseconds: half a second of analysis and a 30 s read time-out. With
  // csv=p=0 each stream's codec name is printed on its own line, which is why the recording must
  // print exactly "h264\naac\n".
  return {"ffprobe", "-v", "error", "-analyzeduration", "500000", "-rw_timeout", "30000000",
          "-show_entries", "stream=codec_name", "-of", "csv=p=0", input};
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A log that does not exist yet reads as an empty string, so the wait below keeps polling
  // instead of failing.
  text << in.rdbuf();
  return text.str();
}

} // namespace

TEST(NginxRtmpPeer, PlaysAndRecordsWhatIsPublished) {
  NginxRtmp nginx;
  int pid = nginx.Pid();
  int port = nginx.Port();
  ASSERT_TRUE(PortAcceptsConnections(port));

  // The player waits on the stream before it is published, so nothing depends on timing.
  Process player(ProbeCommand(nginx.StreamUrl("smoke")));
  auto errorLog = nginx.Dir() / "nginx-error.log";
  // Publishing starts only once nginx has logged the play request for 'smoke', so the player is
  // already subscribed when data arrives.
  ASSERT_TRUE(WaitUntil([&] { return ReadText(errorLog).find("play: name='smoke'") != std::string::npos; }, 10s))
      << ReadText(errorLog);

  auto published = Publish(nginx.StreamUrl("smoke"));
  ASSERT_EQ(published.exitCode, 0) << published.output;
  ASSERT_TRUE(player.WaitFor(20s)) << player.Output();
  EXPECT_EQ(player.ExitCode(), 0) << player.Output();
  EXPECT_THAT(player.Output(), HasSubstr("h264"));
  EXPECT_THAT(player.Output(), HasSubstr("aac"));

  // The recording can be written after the player has exited, so this polls until exactly one file
  // is listed.
  ASSERT_TRUE(WaitUntil([&] { return nginx.RecordedFiles().size() == 1; }, 10s));
  auto record = nginx.RecordedFiles().front();
  EXPECT_THAT(record.filename().string(), testing::StartsWith("smoke-"));
  auto probe = RunCommand(ProbeCommand(record.string()), 20s);
  EXPECT_EQ(probe.exitCode, 0) << probe.output;
  EXPECT_EQ(probe.output, "h264\naac\n");

  nginx.Stop();
  EXPECT_FALSE(ProcessAlive(pid));
  EXPECT_FALSE(PortAcceptsConnections(port));
}

TEST(NginxRtmpPeer, RestartsOnTheSamePortAfterAKill) {
  NginxRtmp nginx;
  int port = nginx.Port();
  int firstPid = nginx.Pid();

  nginx.Kill();
  EXPECT_FALSE(ProcessAlive(firstPid));
  EXPECT_FALSE(PortAcceptsConnections(port));

  nginx.Restart();
  // The port is the same as before the kill, but the process id must differ, which shows a new
  // server was started.
  EXPECT_EQ(nginx.Port(), port);
  EXPECT_NE(nginx.Pid(), firstPid);
  EXPECT_TRUE(PortAcceptsConnections(port));
  auto published = Publish(nginx.StreamUrl("again"));
  EXPECT_EQ(published.exitCode, 0) << published.output;
}

#include "tests/support/Stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace melno::test;
using testing::HasSubstr;

TEST(XvfbPeer, StartsAnswersAndStops) {
  int pid = 0;
  std::string display;
  {
    Xvfb xvfb;
    pid = xvfb.Pid();
    display = xvfb.Display();
    ASSERT_TRUE(xvfb.Running());

    auto info = RunCommand({"xdpyinfo", "-display", display}, 10s);
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_THAT(info.output, HasSubstr("name of display:    " + display));
    EXPECT_THAT(info.output, HasSubstr("dimensions:    1280x1024 pixels"));
  }
  // The destructor stopped it.
  EXPECT_FALSE(ProcessAlive(pid));
  // Another test running in parallel may already have taken the freed display number, so the display
  // answering proves nothing; the X lock file must no longer name our server.
  std::ifstream lock("/tmp/.X" + display.substr(display.find(':') + 1) + "-lock");
  int holder = 0;
  if (lock >> holder) EXPECT_NE(holder, pid);
}

TEST(XvfbPeer, TwoServersGetTheirOwnDisplays) {
  Xvfb first;
  Xvfb second("640x480x24");
  EXPECT_NE(first.Display(), second.Display());
  auto info = RunCommand({"xdpyinfo", "-display", second.Display()}, 10s);
  ASSERT_EQ(info.exitCode, 0) << info.output;
  EXPECT_THAT(info.output, HasSubstr("dimensions:    640x480 pixels"));
}

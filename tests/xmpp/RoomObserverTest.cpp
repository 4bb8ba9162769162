// The lesson room's observer writes every live room body with its sender's real bare JID.
#include "tests/support/Stack.h"
#include "tests/xmpp/RoomObserver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace melno::test;

TEST(RoomObserver, WritesEachBodyWithItsSendersRealJidAsAJsonLine)
{
    LessonStack stack({ .autopilot = false });
    TempDir folder("observer");
    const auto output = folder.Path() / "room.jsonl";
    RoomObserver observer(stack, output);
    // The observer joins before any body is sent, so each body reaches it live.
    ASSERT_TRUE(observer.Join("lesson-group", 20s));

    struct Sender {
        std::string account;
        std::string body;
    };
    // One body is JSON text that must be escaped as a string. The other holds a newline, quotes
    // and a backslash, each of which JsonString has to escape.
    const Sender senders[] = {
        { "teacher", R"({"msg":"start","msgtype":35})" },
        { "student", "a line\nwith \"quotes\" and \\ a backslash" },
    };
    std::vector<std::unique_ptr<BarePeer>> peers;
    for (const auto& sender : senders) {
        BarePeerOptions options;
        options.port = stack.XmppPort();
        options.domain = stack.Domain();
        options.user = sender.account;
        options.password = stack.Password(sender.account);
        options.caFile = stack.CaFile().string();
        peers.push_back(std::make_unique<BarePeer>(options));
        ASSERT_TRUE(peers.back()->Connect(20s)) << sender.account;
        ASSERT_TRUE(peers.back()->Join("lesson-group", 20s)) << sender.account;
        peers.back()->SendToRoom(sender.body);
        // The test waits after each send until there is one line per peer, so the observer's lines
        // follow the send order that `expected` assumes.
        ASSERT_TRUE(WaitUntil([&] { return observer.Lines().size() == peers.size(); }, 20s)) << sender.account;
    }
    const std::vector<std::string> expected {
        R"({"from": "teacher@localhost", "nick": "teacher", "body": "{\"msg\":\"start\",\"msgtype\":35}"})",
        R"({"from": "student@localhost", "nick": "student", "body": "a line\u000awith \"quotes\" and \\ a backslash"})",
    };
    EXPECT_EQ(observer.Lines(), expected);
    // The file is read back whole to show it holds the same lines as memory, each ending in a
    // newline.
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), expected[0] + "\n" + expected[1] + "\n");
}

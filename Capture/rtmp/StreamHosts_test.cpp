#include "Capture/rtmp/StreamHosts.h"

#include <gtest/gtest.h>

namespace {

TEST(StreamHosts, OnlyPlainUrlsOnConfiguredHostsPass)
{
    SetAllowedStreamHosts({"127.0.0.1", "Live.Example.org"});
    struct Case { const char* url; bool allowed; };
    const Case cases[] = {
        {"rtmp://127.0.0.1:9935/lc/room_1_2", true},
        {"rtmp://127.0.0.1/lc/room", true},
        {"RTMP://live.example.ORG:1935/lc/x", true},
        {"rtmp://127.0.0.2:9935/lc/room", false},
        {"rtmp://evil.org/lc/room", false},
        {"rtmp://127.0.0.1:9935/lc/room swfUrl=http://evil", false},
        {"rtmp://127.0.0.1:9935/lc/room\tx", false},
        {"rtmp://127.0.0.1:9935/lc/room\n", false},
        {"rtmp://127.0.0.1:0/lc/room", false},
        {"rtmp://127.0.0.1:70000/lc/room", false},
        {"rtmp://127.0.0.1:/lc/room", false},
        {"rtmp://user@127.0.0.1/lc/room", false},
        {"rtmp://127.0.0.1", false},
        {"rtmp://127.0.0.1/", false},
        {"rtmpt://127.0.0.1/lc/room", false},
        {"http://127.0.0.1/lc/room", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsAllowedStreamUrl(c.url), c.allowed) << c.url;
    SetAllowedStreamHosts({});
    EXPECT_FALSE(IsAllowedStreamUrl("rtmp://127.0.0.1:9935/lc/room"));
}

} // namespace

/*
 * Table tests for the stream-address rules. The first test feeds accepted and refused URLs through
 * IsAllowedStreamUrl with a configured host list. The second builds names with MakeStreamName and
 * compares either the exact name or the exact fault text. Both tests set the process-wide host
 * list before use and leave it empty afterwards.
 */
#include "Capture/rtmp/StreamHosts.h"

#include <gtest/gtest.h>

namespace {

// The one table of stream addresses: what the publisher, the live player and the in-class checks
// accept.
TEST(StreamHosts, OnlyPlainUrlsOnConfiguredHostsPass)
{
    // The mixed case in this entry checks that the host comparison ignores case on both sides.
    SetAllowedStreamHosts({"127.0.0.1", "Live.Example.org"});
    struct Case { std::string url; bool allowed; };
    // Each entry pairs a URL with the expected answer. The groups cover accepted ids, hosts, ports
    // at the bounds 1 and 65535, scheme and application, names that would change the address's
    // meaning, and '~' spellings that must have exactly one form.
    const Case cases[] = {
        {"rtmp://127.0.0.1:9935/lc/room_1_2", true},
        {"rtmp://127.0.0.1/lc/room", true},
        {"RTMP://live.example.ORG:1935/lc/x", true},
        // Ids as schools hand them out, bytes outside ASCII written "~XX".
        {"rtmp://127.0.0.1:9935/lc/r1_li.wei_c1", true},
        {"rtmp://127.0.0.1:9935/lc/r1_zhang_san-2_c1", true},
        {"rtmp://127.0.0.1:9935/lc/r1_ann+lessons@school.example_c1", true},
        {"rtmp://127.0.0.1:9935/lc/r1_~E6~9D~8E~E4~BC~9F_c1", true},
        {"rtmp://127.0.0.1:9935/lc/r1_~D0~98~D0~B2~D0~B0~D0~BD_c1", true},
        {"rtmp://127.0.0.1:1/lc/r1", true},
        {"rtmp://127.0.0.1:65535/lc/r1", true},
        {"rtmp://127.0.0.1/lc/" + std::string(128, 'a'), true},
        // Hosts and ports.
        {"rtmp://127.0.0.2:9935/lc/room", false},
        {"rtmp://evil.org/lc/room", false},
        {"rtmp://live.example.org.evil:9935/lc/room", false},
        {"rtmp://user@127.0.0.1/lc/room", false},
        {"rtmp://127.0.0.1:0/lc/room", false},
        {"rtmp://127.0.0.1:00000/lc/room", false},
        {"rtmp://127.0.0.1:65536/lc/room", false},
        {"rtmp://127.0.0.1:70000/lc/room", false},
        {"rtmp://127.0.0.1:99x/lc/room", false},
        {"rtmp://127.0.0.1:/lc/room", false},
        // Scheme and application.
        {"rtmpt://127.0.0.1/lc/room", false},
        {"http://127.0.0.1/lc/room", false},
        {"rtmp://127.0.0.1/other/room", false},
        {"rtmp://127.0.0.1", false},
        {"rtmp://127.0.0.1/", false},
        {"rtmp://127.0.0.1/lc/", false},
        {"", false},
        // Stream names that would change the address's meaning.
        {"rtmp://127.0.0.1:9935/lc/room swfUrl=http://evil", false},
        {"rtmp://127.0.0.1:9935/lc/room\tx", false},
        {"rtmp://127.0.0.1:9935/lc/room\n", false},
        {"rtmp://127.0.0.1:9935/lc/../r1", false},
        {"rtmp://127.0.0.1:9935/lc/..", false},
        {"rtmp://127.0.0.1:9935/lc/r1?x=1", false},
        {"rtmp://127.0.0.1:9935/lc/r1#x", false},
        {"rtmp://127.0.0.1:9935/lc/mp4:r1", false},
        {"rtmp://127.0.0.1:9935/lc/r1_u1_c1.flv", false},
        {"rtmp://127.0.0.1:9935/lc/r1_u1_c1.MP4", false},
        {"rtmp://127.0.0.1:9935/lc/r1~2Fx", false},     // an encoded ASCII separator
        {"rtmp://127.0.0.1:9935/lc/r1~7E", false},      // an encoded "~"
        {"rtmp://127.0.0.1:9935/lc/r1~e6~9d~8e", false}, // one spelling: upper-case hex
        {"rtmp://127.0.0.1:9935/lc/r1~E6~9D", false},    // broken UTF-8
        {"rtmp://127.0.0.1:9935/lc/r1~", false},
        {"rtmp://127.0.0.1:9935/lc/r1~E", false},
        // "%XX" is decoded by librtmp and GStreamer and not by FFmpeg: one name would be two streams.
        {"rtmp://127.0.0.1:9935/lc/r1_%E6%9D%8E_c1", false},
        {"rtmp://127.0.0.1:9935/lc/r1%41", false},
        {"rtmp://127.0.0.1:9935/lc/r1_\xE6\x9D\x8E", false}, // raw bytes outside ASCII
        {"rtmp://127.0.0.1:9935/lc/r1~C2~A0x", false},   // no-break space
        {"rtmp://127.0.0.1/lc/" + std::string(129, 'a'), false},
        {"rtmp://127.0.0.1/lc/" + std::string(100 * 1024, 'a'), false},
    };
    // Only the first 80 characters go into a failure message, so the 100 KiB name does not flood
    // the output.
    for (const Case& c : cases)
        EXPECT_EQ(IsAllowedStreamUrl(c.url), c.allowed) << c.url.substr(0, 80);
    // An empty list refuses every URL, including one that was accepted a moment ago.
    SetAllowedStreamHosts({});
    EXPECT_FALSE(IsAllowedStreamUrl("rtmp://127.0.0.1:9935/lc/room"));
}

TEST(StreamHosts, StreamNamesFromIdsOrTheFieldThatStopsThem)
{
    struct Case {
        std::string room, user, course;
        std::string name;  // made, or ""
        std::string fault; // when refused
    };
    // The cases cover ASCII ids with '.', '_', '-', '@' and '+', and ids in other scripts,
    // including combining marks. They also cover each empty field, separators and signs, control
    // and whitespace characters reported by code point, broken UTF-8, a media extension, and names
    // over the length limit.
    const Case cases[] = {
        {"r1", "u1", "c1", "r1_u1_c1", ""},
        {"o1", "li.wei", "c1", "o1_li.wei_c1", ""},
        {"o1", "zhang_san-2", "c1", "o1_zhang_san-2_c1", ""},
        {"o1", "ann+x@school.example", "c1", "o1_ann+x@school.example_c1", ""},
        {"课1", "李伟", "c1", "~E8~AF~BE1_~E6~9D~8E~E4~BC~9F_c1", ""},
        {"r1", "हिन्दी", "c1", "r1_~E0~A4~B9~E0~A4~BF~E0~A4~A8~E0~A5~8D~E0~A4~A6~E0~A5~80_c1", ""}, // marks
        {"", "u1", "c1", "", "the room id is empty"},
        {"r1", "", "c1", "", "the user id is empty"},
        {"r1", "u1", "", "", "the course id is empty"},
        {"r1", "u1/../x", "c1", "", "the user id holds '/'"},
        {"r1", "u1", "c1?x=1", "", "the course id holds '?'"},
        {"r1#", "u1", "c1", "", "the room id holds '#'"},
        {"r1", "u%41", "c1", "", "the user id holds '%'"},
        {"r1", "u~41", "c1", "", "the user id holds '~'"},
        {"r1", "mp4:u1", "c1", "", "the user id holds ':'"},
        {"r1 swfVfy=1", "u1", "c1", "", "the room id holds a space"},
        {"r1", "u1", "c1\n", "", "the course id holds a control character"},
        {"r1", "u1\x7f", "c1", "", "the user id holds a control character"},
        {"r1", "u\xC2\xA0" "1", "c1", "", "the user id holds U+00A0"},
        {"r1", "u\xE3\x80\x80" "1", "c1", "", "the user id holds U+3000"},
        {"r1", "u\xC2\x85", "c1", "", "the user id holds U+0085"},
        {"r1", "u\xFF", "c1", "", "the user id holds broken UTF-8"},
        {"r1", "u1", "c1.flv", "", "the stream name ends in .flv"},
        {"r1", std::string(123, 'u'), "c1", "", "the stream name is longer than 128 characters"},
        {"r1", std::string(70000, 'u'), "c1", "", "the stream name is longer than 128 characters"},
    };
    // Comparing both fields also checks that a refused name leaves name empty and an accepted one
    // leaves fault empty.
    for (const Case& c : cases) {
        const StreamName made = MakeStreamName(c.room, c.user, c.course);
        EXPECT_EQ(made.name, c.name) << c.room << "|" << c.user.substr(0, 40) << "|" << c.course;
        EXPECT_EQ(made.fault, c.fault) << c.room << "|" << c.user.substr(0, 40) << "|" << c.course;
        // Every name MakeStreamName produces must also pass as a URL on an allowed host, so the
        // two checks cannot drift apart.
        if (!c.name.empty()) {
            SetAllowedStreamHosts({"127.0.0.1"});
            EXPECT_TRUE(IsAllowedStreamUrl("rtmp://127.0.0.1:9935/lc/" + made.name)) << made.name;
            // Clearing the list again leaves no host allowed for later tests.
            SetAllowedStreamHosts({});
        }
    }
    // "r1_" (3), 122 user characters and "_c1" (3) add up to exactly 128, the limit, while the
    // 123-character case above is refused.
    EXPECT_EQ(MakeStreamName("r1", std::string(122, 'u'), "c1").name.size(), kMaxStreamName);
}

} // namespace

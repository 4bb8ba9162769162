// The IM facade without a server: room names that cannot be part of a room address, and a login
// that cannot connect still opening the user's upload database and clearing stale slice folders.
#include "shell/messaging/ImFacade.h"

#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/testing/RecordingPoster.h"
#include "services/storage/StoragePaths.h"
#include "services/upload/RecorderOutput.h"
#include "services/upload/testing/UploadHome.h"
#include "shell/messaging/HallWindowHandle.h"
#include "shell/testing/PendingUpload.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(ImFacade, RoomNamesThatCannotBeARoomAddressNode)
{
    struct Case {
        std::string room;
        bool usable;
    };
    const Case cases[] = {
        { "r1", true },         { "o_2024-课堂", true }, { "", true },
        { "r1@evil.example", false }, { "r1/nick", false }, { "a b", false },
        { "a\tb", false },      { "a\nb", false },      { std::string("a\0b", 3), false },
        { "a\x7f", false },     { "a\xc2\x85", false }, { "a\xc2\xa0" "b", false }, // NEL, no-break space
        { "a\xe3\x80\x80", false },                     // ideographic space
        { "a\xe2\x80\xa8", false },                     // line separator
        { "a\xe2\x80\x8b", true },                      // zero-width space is not white space
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRoomNameUsable(c.room), c.usable) << testing::PrintToString(c.room);
}

TEST(ImFacade, RoomItemsAreAlwaysEmpty) { EXPECT_EQ(ImGetRoomItems("r1"), ""); }

TEST(ImFacade, ALoginThatCannotConnectStillOpensTheUploadDatabaseAndCleansUp)
{
    upload_testing::Home();
    ASSERT_TRUE(AddPendingUpload("42", "pending-1")); // another user's upload keeps its slice folder
    const fs::path output = GetRecorderOutputDir();
    fs::create_directories(output / "pending-1");
    fs::create_directories(output / "stale-1");

    ScopedRecordingPoster poster;
    const HWND hall = FakeWindow(7);
    StoreHallWindowHandle(hall);
    XmppSettings unreachable;
    unreachable.server = "127.0.0.1";
    unreachable.port = 1; // nothing listens on port 1
    CXMPPClient::Instance().SetSettings(unreachable);

    StartImLogin(5222, "amy", "pw", "localhost");
    EXPECT_FALSE(CXMPPClient::Instance().IsLoggedIn());
    EXPECT_TRUE(fs::exists(*UploadDatabasePath("amy")));
    EXPECT_TRUE(fs::exists(output / "pending-1"));
    EXPECT_FALSE(fs::exists(output / "stale-1"));
    CXMPPClient::Instance().PostNotify(static_cast<int>(XmppNotifyCode::RosterChanged), 0);
    EXPECT_EQ(poster->Count(hall, static_cast<int>(XmppNotifyCode::RosterChanged)), 1) << "the hall is notified";

    StoreHallWindowHandle(nullptr);
    CXMPPClient::Instance().SetNotifyWindow(nullptr);
}

} // namespace

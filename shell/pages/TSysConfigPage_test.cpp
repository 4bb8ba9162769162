// The settings page on a settings file of its own: the settings JSON with its unsigned members, reads
// and writes keyed by the room session's user whatever user text the page passes, and the device
// lists from an installed lister.
#include "shell/pages/TSysConfigPage.h"

#include "im/json/JsonBody.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/TRoomSession.h"
#include "services/storage/testing/FakeSecretStore.h"
#include "services/storage/testing/StorageTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace storage_testing;

namespace {

// Text that is not JSON becomes a string value carrying it, so a failed comparison shows the raw
// text.
Json::Value Parsed(const std::string& text)
{
    const auto value = melno::json::ParseJson(text);
    return value ? *value : Json::Value("not JSON: " + text);
}

// Each test gets its own temporary folder, settings database and fake secret store, so rows never
// carry over between tests.
class SettingsPage : public testing::Test {
protected:
    void SetUp() override
    {
        // Points the autostart lookup into the temporary folder, so no entry on the machine sets
        // isStartRun.
        setenv("XDG_CONFIG_HOME", m_folder.File("config").c_str(), 1); // the autostart entry
        // TRoomSession is a process-wide singleton, so each test starts from the pre-login user
        // "UserID" whatever an earlier test set.
        TRoomSession::Instance().UserID = "UserID";
        ASSERT_TRUE(m_db.Open(m_file));
    }
    void TearDown() override
    {
        unsetenv("XDG_CONFIG_HOME");
        // Restores the pre-login user, so a test that logs in as u1 does not pass that user on to
        // the next test.
        TRoomSession::Instance().UserID = "UserID";
    }
    // Gives the stored columns of one jid joined by '|', with an empty column shown as nothing
    // (see "|30|40|0|"). A jid with no row gives "".
    std::string Row(const std::string& jid)
    {
        return Sqlite(m_file, "select isClose, MicVol, LoudVol, EnHanceTimes, CurrentMicName from SelfConfigTable "
                              "where jid = '" + jid + "'");
    }

    TempFolder m_folder;
    std::string m_file = m_folder.File("sysconfig.db");
    FakeSecretStore m_secrets;
    CConfigDB m_db { &m_secrets };
};

TEST_F(SettingsPage, BeforeLoginTheSettingsAreThoseOfUserID)
{
    TSysConfigPage page(&m_db);
    // The page asks about "someone", yet the pre-login user's stored defaults come back: both
    // volumes 50 and every flag 0.
    EXPECT_EQ(Parsed(page.BuildSettingsJson("someone")), Parsed(R"({"sysconfig": {
        "isStartRun": 0, "isAutoLogin": 0, "isClose": 0, "MicVol": 50, "LoudVol": 50, "isMicEnHance": 0,
        "isMicDenoise": 0, "isAEC": 0, "EnHanceTimes": 0, "isVideo": 0,
        "CurrentMicName": "", "CurrentLoudName": "", "CurrentVideoName": ""}})"));
}

TEST_F(SettingsPage, NegativeValuesAndTheSessionUsersRow)
{
    TSysConfigPage writer(&m_db);
    // The writes name "page-user", but Row shows that they land on the session user's row, UserID.
    EXPECT_TRUE(writer.WriteBaseConfig("page-user", R"({"isStartRun": 0, "isClose": -1, "isAutoLogin": 0})"));
    EXPECT_TRUE(writer.WriteAudioConfig("page-user", R"({"MicVol": -1, "LoudVol": 7, "EnHanceTimes": -2,
        "isMicEnHance": 1, "isMicDenoise": 1, "isAEC": 1, "CurrentMicName": "麦克风", "CurrentLoudName": "Out"})"));
    EXPECT_TRUE(writer.WriteVideoConfig("page-user", R"({"isVideo": 1, "CurrentVideoName": "Cam"})"));
    // Stored values keep their sign: isClose -1, MicVol -1, LoudVol 7, EnHanceTimes -2.
    EXPECT_EQ(Row("UserID"), "-1|-1|7|-2|麦克风");
    EXPECT_EQ(Row("page-user"), "") << "the page's user text names no row";

    const std::string text = TSysConfigPage(&m_db).BuildSettingsJson("another");
    // Read back through Unsigned, MicVol -1 becomes 4294967295 and EnHanceTimes -2 becomes
    // 4294967294, while isClose keeps -1.
    EXPECT_EQ(Parsed(text), Parsed(R"({"sysconfig": {
        "isStartRun": 0, "isAutoLogin": 0, "isClose": -1, "MicVol": 4294967295, "LoudVol": 7, "isMicEnHance": 1,
        "isMicDenoise": 1, "isAEC": 1, "EnHanceTimes": 4294967294, "isVideo": 1,
        "CurrentMicName": "麦克风", "CurrentLoudName": "Out", "CurrentVideoName": "Cam"}})"));
    // Parsed values alone would hide how the numbers were written, so the raw text is searched in
    // the styled writer's "key" : value layout.
    EXPECT_NE(text.find("\"isClose\" : -1"), std::string::npos) << text;
    EXPECT_NE(text.find("\"MicVol\" : 4294967295"), std::string::npos) << text;
}

TEST_F(SettingsPage, AfterLoginTheSessionUserIsReadAndWritten)
{
    TRoomSession::Instance().UserID = "u1";
    TSysConfigPage page(&m_db);
    const Json::Value settings = Parsed(page.BuildSettingsJson("UserID"))["sysconfig"];
    // u1 has no row, so the record's built-in values apply: MicVol 100 and isClose -1, unlike
    // UserID's stored 50 and 0.
    EXPECT_EQ(settings["MicVol"], 100) << "a user without a row gets the built-in defaults";
    EXPECT_EQ(settings["isClose"], -1);
    EXPECT_EQ(settings["isStartRun"], 0) << "no autostart entry";

    EXPECT_TRUE(page.WriteAudioConfig("UserID", R"({"MicVol": 30, "LoudVol": 40})"));
    // Only the two written members are filled in u1's new row, and UserID's row is left as it was.
    EXPECT_EQ(Row("u1"), "|30|40|0|");
    EXPECT_EQ(Row("UserID"), "0|50|50|0|");
}

TEST_F(SettingsPage, TextThatIsNotAnObjectWritesNothing)
{
    TSysConfigPage page(&m_db);
    // Empty text, text that is not JSON, an array and a bare string are each rejected by all three
    // writers.
    for (const char* json : { "", "not json", "[1]", "\"MicVol\"" }) {
        EXPECT_FALSE(page.WriteBaseConfig("u", json)) << json;
        EXPECT_FALSE(page.WriteAudioConfig("u", json)) << json;
        EXPECT_FALSE(page.WriteVideoConfig("u", json)) << json;
    }
    EXPECT_EQ(Row("UserID"), "0|50|50|0|");
}

TEST_F(SettingsPage, SettingsThatCannotBeReadGiveAnEmptyText)
{
    ReportRecorder reports;
    // The database is never opened, so loading fails and the builder returns "".
    CConfigDB closed { &m_secrets };
    EXPECT_EQ(TSysConfigPage(&closed).BuildSettingsJson("u"), "");
}

// Stands in for the capture layer: two microphones with a gap between their indexes, no speakers
// and one camera.
class FixedLister : public IDeviceLister {
public:
    std::vector<TDeviceListEntry> Microphones() override { return { { 0, "Mic A" }, { 3, "麦克风 B" } }; }
    std::vector<TDeviceListEntry> Speakers() override { return {}; }
    std::vector<TDeviceListEntry> Cameras() override { return { { 0, "Desktop Capture Device" } }; }
};

TEST(DeviceListJson, ListsInEnumerationOrderAndEmptyTextForNoDevice)
{
    // With no lister installed, every builder gives the empty text.
    for (const auto build : { BuildMicListJson, BuildSpeakerListJson, BuildCameraListJson })
        EXPECT_EQ(build(), "") << "no capture layer installed";

    // Installs the fixed lister's factory as the device services; the second member is left empty.
    SetDeviceServices({ [] { return std::make_unique<FixedLister>(); }, {} });
    EXPECT_EQ(Parsed(BuildMicListJson()), Parsed(R"({"miclist": [{"micid": 0, "micname": "Mic A"},
                                                                  {"micid": 3, "micname": "麦克风 B"}]})"));
    EXPECT_EQ(BuildSpeakerListJson(), "");
    EXPECT_EQ(Parsed(BuildCameraListJson()),
              Parsed(R"({"videolist": [{"videoid": 0, "videoname": "Desktop Capture Device"}]})"));
    // Uninstalls it, so later tests again see no capture layer.
    SetDeviceServices({});
}

} // namespace

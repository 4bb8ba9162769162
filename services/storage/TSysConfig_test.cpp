/*
 * Tests of the settings record against a real settings database file in a temporary folder,
 * checked with the sqlite3 program as a separate reader and with a secret store kept in memory.
 * The fixture points the per-user config folder into the temporary folder, so autostart entries
 * land there. It opens the file while the session's user id is "UserID" and then switches to "u1",
 * so u1 has no row of its own. Device listing and the microphone test use capture services that a
 * test installs and the fixture removes again.
 */
#include "services/storage/AutoStart.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/TCurrentUser.h"
#include "services/storage/TRoomSession.h"
#include "services/storage/TSysConfig.h"
#include "services/storage/testing/FakeSecretStore.h"
#include "services/storage/testing/StorageTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace storage_testing;

namespace {

class SysConfigTest : public testing::Test {
protected:
    void SetUp() override
    {
        // XDG_CONFIG_HOME decides where the autostart entry is written, and Entry() expects it
        // under this folder's config subfolder.
        setenv("XDG_CONFIG_HOME", m_folder.File("config").c_str(), 1);
        SetWebLogin("", "");
        TRoomSession::Instance().UserID = "UserID";
        // Opening a fresh file makes its first row for the id current at that moment, so this
        // order gives "UserID" that row and leaves u1 without one.
        ASSERT_TRUE(m_db.Open(m_file));
        TRoomSession::Instance().UserID = "u1";
    }
    void TearDown() override
    {
        unsetenv("XDG_CONFIG_HOME");
        TRoomSession::Instance().UserID = "UserID";
        SetWebLogin("", "");
        // Empty services undo whatever the device test installed, so later tests start without
        // capture services.
        SetDeviceServices({});
    }
    static void SetWebLogin(const std::string& name, const std::string& password)
    {
        TCurrentUser::Instance().LoginInfo().SetUserName(name);
        TCurrentUser::Instance().LoginInfo().SetPassword(password);
    }
    std::filesystem::path Entry() const { return m_folder.Path() / "config/autostart/Kelvaro.desktop"; }

    TempFolder m_folder;
    std::string m_file = m_folder.File("sysconfig.db");
    FakeSecretStore m_secrets;
    CConfigDB m_db{&m_secrets};
};

TEST_F(SysConfigTest, AUserWithoutARowGetsTheBuiltInDefaults)
{
    TSysConfig config(&m_db);
    EXPECT_EQ(config.Defaults().isStartRun, 1);
    EXPECT_EQ(config.Defaults().isClose, -1);
    // Before any Load the current settings are an empty record, not the defaults.
    EXPECT_EQ(config.Current(), TSelfConfig{});
    EXPECT_FALSE(config.IsLoaded());

    // u1 has no row, so both getters report 100 rather than the 50 held in the file's first row.
    EXPECT_EQ(config.GetMicVol(), 100);
    EXPECT_EQ(config.GetLoudVol(), 100);
    TSelfConfig loaded;
    EXPECT_TRUE(config.Load(loaded));
    EXPECT_EQ(loaded.isClose, -1);
    // The default isStartRun is 1, yet Load yields 0 here, where the fresh config folder holds no
    // autostart entry.
    EXPECT_EQ(loaded.isStartRun, 0);
    EXPECT_TRUE(config.IsLoaded());

    // The first row of a fresh file belongs to the id of the moment it was made.
    TRoomSession::Instance().UserID = "UserID";
    // Only the session id changed, and the same record now reads the file's first row with its 50.
    EXPECT_EQ(config.GetMicVol(), 50);
}

TEST_F(SysConfigTest, SavedSettingsLoadBackAndEveryRecordSeesThem)
{
    TSelfConfig saved;
    saved.isClose = 1;
    saved.MicVol = 20;
    saved.LoudVol = 30;
    saved.isAEC = 1;
    saved.CurrentMicName = "Mic \"A\"";
    saved.CurrentVideoName = "Cam";
    TSysConfig writer(&m_db);
    EXPECT_TRUE(writer.Save(saved));

    TSysConfig reader(&m_db);
    TSelfConfig loaded;
    EXPECT_TRUE(reader.Load(loaded));
    EXPECT_EQ(loaded, saved);
    // The two records share nothing but the file, so a volume written through one is what the
    // other reads next.
    EXPECT_TRUE(writer.SetMicVol(70));
    EXPECT_EQ(reader.GetMicVol(), 70);
    std::string name;
    EXPECT_TRUE(reader.GetCurrentMicName(name));
    EXPECT_EQ(name, "Mic \"A\"");
    EXPECT_TRUE(reader.GetCurrentVideoName(name));
    EXPECT_EQ(name, "Cam");
}

TEST_F(SysConfigTest, ASavedAutomaticLoginOfTheWebUserWins)
{
    SetWebLogin("amy", "pw");
    // The web user's saved automatic-login row sets isAutoLogin in what Load returns, though no
    // settings row holds it.
    m_db.SaveAutoLogin({"amy", "pw", 1});
    TSysConfig config(&m_db);
    TSelfConfig loaded;
    EXPECT_TRUE(config.Load(loaded));
    EXPECT_EQ(loaded.isAutoLogin, 1);
}

TEST_F(SysConfigTest, SettingAVolumeWritesTheWholeRowAndTheLoginRowButNoPassword)
{
    TSysConfig config(&m_db);
    EXPECT_TRUE(config.SetMicVol(40));
    // The fields are jid and then the row in column order; only MicVol differs from what a user
    // without a row gets. With no one logged in, the login row is blank with flag 0.
    EXPECT_EQ(Sqlite(m_file, "select * from SelfConfigTable where jid = 'u1'"), "u1|0|-1|40|100|0|0|0|0|0|||");
    EXPECT_EQ(Sqlite(m_file, "select * from AutoLoginTable"), "||0");

    // A web user who did not ask to remember the password: the settings save keeps none.
    SetWebLogin("amy", "secret");
    EXPECT_TRUE(config.SetLoudVol(60));
    // The password column stays empty and the secret store untouched, because automatic login was
    // not asked for.
    EXPECT_EQ(Sqlite(m_file, "select * from AutoLoginTable where UserName = 'amy'"), "amy||0");
    EXPECT_TRUE(m_secrets.passwords.empty());
}

TEST_F(SysConfigTest, BaseSettingsPageWritesAutostartLoginAndRow)
{
    TSysConfig config(&m_db);
    EXPECT_TRUE(config.WriteBaseConfig(R"({"isStartRun": 1, "isClose": 2, "isAutoLogin": 1})"));
    EXPECT_EQ(Sqlite(m_file, "select isAutoLogin, isClose from SelfConfigTable where jid = 'u1'"), "1|2");
    EXPECT_EQ(Sqlite(m_file, "select count(*) from AutoLoginTable"), "0"); // no web login: no row
    EXPECT_TRUE(std::filesystem::exists(Entry()));
    TSelfConfig loaded;
    config.Load(loaded);
    EXPECT_EQ(loaded.isStartRun, 1);

    // Switching automatic login on remembers the password it needs; off keeps that choice.
    SetWebLogin("amy", "secret");
    // isStartRun 0 removes the entry the first call wrote. Automatic login with a web user puts
    // the password in the secret store, not in the table.
    EXPECT_TRUE(config.WriteBaseConfig(R"({"isStartRun": 0, "isClose": 2, "isAutoLogin": 1})"));
    EXPECT_EQ(m_secrets.passwords.at("amy"), "secret");
    EXPECT_EQ(Sqlite(m_file, "select * from AutoLoginTable"), "amy||1");
    EXPECT_FALSE(std::filesystem::exists(Entry()));
    // A page without the other keys still saves flag 0, and the remembered password stays.
    EXPECT_TRUE(config.WriteBaseConfig(R"({"isAutoLogin": 0})"));
    EXPECT_EQ(Sqlite(m_file, "select * from AutoLoginTable"), "amy||0");
    EXPECT_EQ(m_secrets.passwords.at("amy"), "secret");
}

TEST_F(SysConfigTest, PageTextThatIsNotJsonWritesNothing)
{
    TSysConfig config(&m_db);
    // The entry is switched on first, so the last check sees that it survived every rejected page.
    ASSERT_TRUE(SetAutoStart(true));
    const std::string before = Sqlite(m_file, "select * from SelfConfigTable; select * from AutoLoginTable;");
    // Nested past the program's cap of 64 levels, also where the reader alone would take it.
    const std::string deep = "{\"isStartRun\": 1, \"x\": " + std::string(64, '[') + std::string(64, ']') + "}";
    // The cases are empty text, text cut short, text that is not JSON, an array instead of an
    // object, a missing colon, and an object nested 65 levels deep. Each of the three page writers
    // must refuse every one.
    for (const std::string& text : {std::string(), std::string("{"), std::string("not json"), std::string("[1,2]"),
                                    std::string("{\"isStartRun\" 0}"), deep}) {
        EXPECT_FALSE(config.WriteBaseConfig(text)) << text;
        EXPECT_FALSE(config.WriteAudioConfig(text)) << text;
        EXPECT_FALSE(config.WriteVideoConfig(text)) << text;
    }
    EXPECT_EQ(Sqlite(m_file, "select * from SelfConfigTable; select * from AutoLoginTable;"), before);
    EXPECT_TRUE(std::filesystem::exists(Entry()));
}

TEST_F(SysConfigTest, AudioAndVideoPagesWriteTheirColumns)
{
    TSysConfig config(&m_db);
    // The page may carry a comment. MicVol 80 is kept; a text LoudVol and an out-of-range
    // EnHanceTimes of 1e20 are both stored as 0; the number given for CurrentLoudName is stored as
    // the text "5".
    EXPECT_TRUE(config.WriteAudioConfig(R"(/* page */ {"MicVol": 80, "LoudVol": "loud", "isAEC": 1,
        "EnHanceTimes": 1e20, "CurrentMicName": "麦克风 \"1\"", "CurrentLoudName": 5})"));
    // An array for CurrentVideoName leaves that column empty, while isVideo 1 is still stored.
    EXPECT_TRUE(config.WriteVideoConfig(R"({"isVideo": 1, "CurrentVideoName": ["x"]})"));
    EXPECT_EQ(Sqlite(m_file, "select MicVol, LoudVol, isAEC, EnHanceTimes, CurrentMicName, CurrentLoudName, isVideo, "
                             "CurrentVideoName from SelfConfigTable where jid = 'u1'"),
              "80|0|1|0|麦克风 \"1\"|5|1|");
}

TEST_F(SysConfigTest, AFailedReadIsReportedOnce)
{
    ReportRecorder reports;
    // This database is never opened, so every read through it fails.
    CConfigDB closed(&m_secrets);
    TSysConfig config(&closed);
    EXPECT_EQ(config.GetMicVol(), 0);
    std::string name = "kept";
    EXPECT_FALSE(config.GetCurrentMicName(name));
    EXPECT_EQ(name, "kept");
    EXPECT_FALSE(config.SetLoudVol(3));
    const std::vector<std::string> got = reports.Reports();
    // Three calls each give the wrapper's error followed by the failed-read report, which makes
    // six reports in pairs.
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 0; i < got.size(); i += 2) {
        EXPECT_EQ(got[i], "CPPSQLITE_ERROR[1000]: Database not open");
        EXPECT_EQ(got[i + 1], "读取配置数据库失败");
    }
}

class SyntheticDevices : public IDeviceLister {
public:
    std::vector<TDeviceListEntry> Microphones() override { return {{0, "Mic A"}, {1, "麦克风 B"}}; }
    std::vector<TDeviceListEntry> Speakers() override { return {}; }
    std::vector<TDeviceListEntry> Cameras() override { return {{0, "Camera"}, {1, "Desktop Capture Device"}}; }
};

struct MicTestLog {
    std::vector<std::string> calls;
};

class SyntheticMicTest : public IMicTest {
public:
    explicit SyntheticMicTest(MicTestLog& log) : m_log(log) {}
    void SetDeviceIndex(int index) override { m_log.calls.push_back("index " + std::to_string(index)); }
    // Open fails, yet the expected log shows listening still starts, so PlayMic goes on after a
    // failed Open.
    bool Open() override
    {
        m_log.calls.push_back("open");
        return false;
    }
    bool StartListening() override
    {
        m_log.calls.push_back("listen");
        return true;
    }
    void Stop() override { m_log.calls.push_back("stop"); }

private:
    MicTestLog& m_log;
};

TEST_F(SysConfigTest, DeviceListsAndTheMicrophoneTestGoThroughTheCaptureServices)
{
    TSysConfig config(&m_db);
    std::vector<TDeviceListEntry> list{{9, "earlier"}};
    // With no services installed nothing is appended and the earlier entry remains; the PlayMic
    // below has nothing to start.
    EXPECT_EQ(config.ListMicrophones(list), 1u); // nothing installed yet
    config.PlayMic(0);

    MicTestLog log;
    SetDeviceServices({[] { return std::make_unique<SyntheticDevices>(); },
                       [&log] { return std::make_unique<SyntheticMicTest>(log); }});
    // Lists are appended to: 1 earlier entry plus 2 microphones gives 3, no speakers keeps 3, and
    // 2 cameras give 5, with names exactly as the lister gave them.
    EXPECT_EQ(config.ListMicrophones(list), 3u);
    EXPECT_EQ(list[2].name, "麦克风 B");
    EXPECT_EQ(config.ListSpeakers(list), 3u);
    EXPECT_EQ(config.ListCameras(list), 5u);
    EXPECT_EQ(list[4].name, "Desktop Capture Device");

    config.StopMic(); // none runs yet
    config.PlayMic(1);
    config.PlayMic(0);
    config.StopMic();
    // There is only one stop, from the last StopMic. The second PlayMic builds a new test with no
    // stop logged for the first, and the StopMic before any PlayMic logs nothing.
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"index 1", "open", "listen", "index 0", "open", "listen", "stop"}));
}

// Returns the whole file as text, or an empty string when it cannot be opened.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(SysConfigTest, AutostartEntryAppearsAndDisappears)
{
    EXPECT_FALSE(IsAutoStartSet(kAutoStartName));
    EXPECT_TRUE(SetAutoStart(true));
    EXPECT_TRUE(IsAutoStartSet(kAutoStartName));
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    // The entry runs this test binary itself, with its path read from /proc/self/exe and quoted.
    EXPECT_EQ(ReadFile(Entry()), "[Desktop Entry]\nType=Application\nName=Kelvaro\nExec=\"" + program + "\"\n");
    EXPECT_TRUE(SetAutoStart(false));
    EXPECT_FALSE(IsAutoStartSet(kAutoStartName));
    // Switching off an entry that is already gone still succeeds.
    EXPECT_TRUE(SetAutoStart(false));

    // Present means on, whatever the entry holds.
    std::filesystem::create_directories(Entry().parent_path());
    std::ofstream(Entry()) << "anything";
    EXPECT_TRUE(IsAutoStartSet(kAutoStartName));
}

TEST_F(SysConfigTest, AFailedAutostartChangeIsReported)
{
    ReportRecorder reports;
    // A file named config sits where the autostart folder must be created, so the entry cannot be
    // written.
    std::ofstream(m_folder.File("config")) << "a file where the folder should be";
    TSysConfig config(&m_db);
    // The page write still succeeds; the autostart failure shows up only as one report.
    EXPECT_TRUE(config.WriteBaseConfig(R"({"isStartRun": 1})"));
    ASSERT_EQ(reports.Reports().size(), 1u);
    EXPECT_EQ(reports.Reports()[0], "Starting with the session could not be switched on.");
}

TEST(AutoStartExecLine, QuotesThePathAsDesktopEntriesAsk)
{
    // Each path is put in double quotes, and ", $ and ` each get a backslash. The entry's string
    // escaping then doubles every backslash, so each of those characters ends up after two
    // backslashes and a single backslash becomes four. % is doubled.
    EXPECT_EQ(AutoStartExecLine("/opt/melno/melno"), "\"/opt/melno/melno\"");
    EXPECT_EQ(AutoStartExecLine("/opt/my app/melno"), "\"/opt/my app/melno\"");
    EXPECT_EQ(AutoStartExecLine("/a\"b/$c`d"), "\"/a\\\\\"b/\\\\$c\\\\`d\"");
    EXPECT_EQ(AutoStartExecLine("/a\\b"), "\"/a\\\\\\\\b\"");
    EXPECT_EQ(AutoStartExecLine("/100%/melno"), "\"/100%%/melno\"");
}

} // namespace

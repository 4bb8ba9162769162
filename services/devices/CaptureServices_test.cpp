/*
 * Tests the installed capture services against a database in a temporary folder. SetUp opens the
 * database while the session user is "UserID", then switches the user to "u1" before installing.
 * TearDown uninstalls both directions, restores the user and removes synthetic cameras, so no test
 * sees another's state. One test checks that settings reads and name saves round-trip through
 * TSysConfig; the other checks the camera list built through the device lister.
 */
#include "services/devices/CaptureServices.h"

#include "Capture/devices/DeviceSets.h"
#include "av/devices/Camera.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/TRoomSession.h"
#include "services/storage/TSysConfig.h"
#include "services/storage/testing/FakeSecretStore.h"
#include "services/storage/testing/StorageTesting.h"

#include <gtest/gtest.h>

namespace {

class CaptureServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TRoomSession::Instance().UserID = "UserID";
        ASSERT_TRUE(m_db.Open(m_folder.File("sysconfig.db")));
        TRoomSession::Instance().UserID = "u1";
        InstallCaptureServices(&m_db);
    }
    void TearDown() override
    {
        SetCaptureSettings(nullptr);
        SetDeviceServices({});
        TRoomSession::Instance().UserID = "UserID";
        melno::devices::RemoveSyntheticCameras();
    }
    storage_testing::TempFolder m_folder;
    storage_testing::FakeSecretStore m_secrets;
    CConfigDB m_db{&m_secrets};
};

TEST_F(CaptureServicesTest, CaptureReadsAndSavesTheUsersSettings)
{
    // A fresh database reports a microphone volume of 100 before any is set.
    EXPECT_EQ(CaptureSettings()->GetMicVol(), 100);
    ASSERT_TRUE(TSysConfig(&m_db).SetMicVol(40));
    EXPECT_EQ(CaptureSettings()->GetMicVol(), 40);
    ASSERT_TRUE(CaptureSettings()->SaveCurrentMicName("USB Mic"));
    ASSERT_TRUE(CaptureSettings()->SaveCurrentVideoName("Cam A"));
    std::string mic, video;
    ASSERT_TRUE(TSysConfig(&m_db).GetCurrentMicName(mic));
    ASSERT_TRUE(TSysConfig(&m_db).GetCurrentVideoName(video));
    EXPECT_EQ(mic, "USB Mic");
    EXPECT_EQ(video, "Cam A");
    // The name saves load and save the whole record, so the volume set earlier survives them.
    EXPECT_EQ(TSysConfig(&m_db).GetMicVol(), 40) << "a name save keeps the rest";
}

TEST_F(CaptureServicesTest, SettingsPagesListTheCaptureDevices)
{
    melno::devices::InstallSyntheticCameras({melno::devices::SyntheticCameraNamed("Cam A")});
    std::vector<TDeviceListEntry> cameras;
    TSysConfig(&m_db).ListCameras(cameras);
    ASSERT_GE(cameras.size(), 2u);
    // The synthetic camera is second to last and the desktop pseudo-camera is last, its index
    // equal to its position in the list.
    EXPECT_EQ(cameras[cameras.size() - 2].name, "Cam A");
    EXPECT_EQ(cameras.back().name, kDesktopCaptureDeviceName);
    EXPECT_EQ(cameras.back().index, int(cameras.size() - 1));
    // The microphone test of a device that is not there starts nothing and does not crash.
    TSysConfig(&m_db).PlayMic(-1);
    TSysConfig(&m_db).PlayMic(1000);
}

} // namespace

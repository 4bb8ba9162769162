/*
 * The settings page forwards loads and writes to its TSysConfig member and turns the loaded
 * TSelfConfig into a {"sysconfig": ...} object. The three device-list builders share one helper
 * that takes a TSysConfig member-function pointer, so the lists differ only in the enumerating
 * method and the key names. The user text that every page method takes is dropped before it
 * reaches the record.
 */
#include "shell/pages/TSysConfigPage.h"

#include "shell/pages/PageJson.h"

#include <cstdint>
#include <vector>

using shell::PageText;

namespace {

// A negative value comes out as its 32-bit two's complement.
Json::Value Unsigned(int value) { return Json::Value(Json::UInt(static_cast<std::uint32_t>(value))); }

// A fresh TSysConfig with no database is built just to enumerate devices. An empty list returns ""
// here, because WriteListJson would otherwise produce "null\n".
std::string DeviceListJson(size_t (TSysConfig::*list)(std::vector<TDeviceListEntry>&), const char* root,
                           const char* id, const char* name)
{
    std::vector<TDeviceListEntry> devices;
    TSysConfig config;
    (config.*list)(devices);
    if (devices.empty())
        return std::string();
    return shell::WriteListJson(devices, root, [&](const TDeviceListEntry& device) {
        Json::Value entry(Json::objectValue);
        // The index goes through Unsigned like the volumes, so a negative index would show as a
        // large unsigned number.
        entry[id] = Unsigned(device.index);
        entry[name] = PageText(device.name);
        return entry;
    });
}

} // namespace

TSysConfigPage::TSysConfigPage(CConfigDB* database)
    : m_config(database)
{
}

TSysConfigPage::~TSysConfigPage() = default;

bool TSysConfigPage::LoadSettings(const std::string&)
{
    // The user argument is unnamed and unused; m_config.Load fills m_settings for the session
    // user.
    return m_config.Load(m_settings);
}

std::string TSysConfigPage::BuildSettingsJson(const std::string& user)
{
    if (!LoadSettings(user))
        return std::string();
    Json::Value settings(Json::objectValue);
    settings["isStartRun"] = m_settings.isStartRun;
    settings["isAutoLogin"] = m_settings.isAutoLogin;
    settings["isClose"] = m_settings.isClose;
    // Volumes and the enhancement factor go through Unsigned, so a stored -1 comes out as
    // 4294967295. The flags stay signed, so an isClose of -1 stays -1.
    settings["MicVol"] = Unsigned(m_settings.MicVol);
    settings["LoudVol"] = Unsigned(m_settings.LoudVol);
    settings["isMicEnHance"] = m_settings.isMicEnHance;
    settings["isMicDenoise"] = m_settings.isMicDenoise;
    settings["isAEC"] = m_settings.isAEC;
    settings["EnHanceTimes"] = Unsigned(m_settings.EnHanceTimes);
    settings["isVideo"] = m_settings.isVideo;
    settings["CurrentMicName"] = PageText(m_settings.CurrentMicName);
    settings["CurrentLoudName"] = PageText(m_settings.CurrentLoudName);
    settings["CurrentVideoName"] = PageText(m_settings.CurrentVideoName);
    Json::Value root(Json::objectValue);
    root["sysconfig"] = settings;
    return shell::WritePageJson(root);
}

bool TSysConfigPage::WriteBaseConfig(const std::string&, const std::string& json)
{
    return m_config.WriteBaseConfig(json);
}

bool TSysConfigPage::WriteAudioConfig(const std::string&, const std::string& json)
{
    return m_config.WriteAudioConfig(json);
}

bool TSysConfigPage::WriteVideoConfig(const std::string&, const std::string& json)
{
    return m_config.WriteVideoConfig(json);
}

std::string BuildMicListJson()
{
    return DeviceListJson(&TSysConfig::ListMicrophones, "miclist", "micid", "micname");
}

std::string BuildSpeakerListJson()
{
    return DeviceListJson(&TSysConfig::ListSpeakers, "loudlist", "loudid", "loudname");
}

std::string BuildCameraListJson()
{
    return DeviceListJson(&TSysConfig::ListCameras, "videolist", "videoid", "videoname");
}

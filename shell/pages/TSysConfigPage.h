#pragma once
// The settings page's view of the settings record: the user's settings as JSON, the page's three
// writers, and the device lists. The settings record reads its user from the room session
// (TRoomSession::GetUserID, "UserID" before login) at every call, so the user text the page passes
// decides nothing: the settings read and written are always the session user's.
//
// UI thread. A page method builds one for its call; the page object keeps one more for the
// microphone test (Config().PlayMic).
#include "services/storage/TSelfConfig.h"
#include "services/storage/TSysConfig.h"

#include <string>

class CConfigDB;

class TSysConfigPage {
public:
    // database: the process-wide settings database by default.
    explicit TSysConfigPage(CConfigDB* database = nullptr);
    ~TSysConfigPage();
    TSysConfigPage(const TSysConfigPage&) = delete;
    TSysConfigPage& operator=(const TSysConfigPage&) = delete;

    // Loads the session user's settings into Settings(); false when reading them failed.
    bool LoadSettings(const std::string& user);
    // {"sysconfig": {...}} of the loaded settings; "" when they cannot be loaded. "MicVol",
    // "LoudVol" and "EnHanceTimes" are written unsigned (-1 as 4294967295), the rest signed.
    std::string BuildSettingsJson(const std::string& user);

    // The page's flat JSON objects, handed to the settings record; false when nothing was written
    // (text that is not a JSON object, or a database failure).
    bool WriteBaseConfig(const std::string& user, const std::string& json);
    bool WriteAudioConfig(const std::string& user, const std::string& json);
    bool WriteVideoConfig(const std::string& user, const std::string& json);

    TSysConfig& Config() { return m_config; }
    const TSelfConfig& Settings() const { return m_settings; }

private:
    TSysConfig m_config;
    TSelfConfig m_settings;
};

// {"miclist": [{"micid", "micname"}, ...]}, {"loudlist": [{"loudid", "loudname"}, ...]},
// {"videolist": [{"videoid", "videoname"}, ...]}: the devices in enumeration order, the id being the
// device's index in its set; "" when there is no device of the kind (or no capture layer installed).
std::string BuildMicListJson();
std::string BuildSpeakerListJson();
std::string BuildCameraListJson();

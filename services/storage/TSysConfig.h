#pragma once
// The settings record the program uses: the built-in defaults of one user's settings, the settings
// last read for the current user (the room session's UserID) and the operations that read, change
// and save them through the settings database. Every read goes back to the database; nothing is
// cached between calls. Cheap to build; one thread at a time uses one record.
#include "services/storage/DeviceSeams.h"
#include "services/storage/TSelfConfig.h"

#include <memory>
#include <string>
#include <vector>

class CConfigDB;

class TSysConfig {
public:
    // database: the settings database to use; the process-wide one by default.
    explicit TSysConfig(CConfigDB* database = nullptr);
    ~TSysConfig();

    void SetDefaults();

    // Fills target for the current user; false when reading the settings row failed.
    bool Load(TSelfConfig& target);
    bool Reload();
    bool Save(const TSelfConfig& source);

    // On a failed reload each reports "读取配置数据库失败" and returns 0, false or leaves out as it was.
    int GetMicVol();
    bool SetMicVol(int volume);
    int GetLoudVol();
    bool SetLoudVol(int volume);
    bool GetCurrentMicName(std::string& out);
    bool GetCurrentVideoName(std::string& out);

    // The page writers take the page's JSON text; false when it does not parse (nothing is written).
    bool WriteBaseConfig(const std::string& json);
    bool WriteAudioConfig(const std::string& json);
    bool WriteVideoConfig(const std::string& json);

    // Saves the web login with the automatic-login flag; no row without a user name.
    void SaveCurrentLogin(bool autoLogin);

    // Each appends to the list and returns its size afterwards.
    size_t ListMicrophones(std::vector<TDeviceListEntry>& list);
    size_t ListSpeakers(std::vector<TDeviceListEntry>& list);
    size_t ListCameras(std::vector<TDeviceListEntry>& list);

    // Plays the microphone of that index to the speakers; each call rebuilds the test.
    void PlayMic(int deviceIndex);
    // Stops the microphone test PlayMic started; nothing when none runs.
    void StopMic();

    const TSelfConfig& Defaults() const { return m_defaults; }
    const TSelfConfig& Current() const { return m_current; }
    bool IsLoaded() const { return m_loaded; }

private:
    void SetJidFromSession();
    bool ReloadOrReport();

    CConfigDB& m_database;
    TSelfConfig m_defaults;
    TSelfConfig m_current;
    std::string m_jid;
    bool m_loaded = false;
    std::unique_ptr<IMicTest> m_micTest;
};

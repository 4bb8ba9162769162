#pragma once
// Joins the capture code and the settings record at start-up: the capture code reads the microphone
// volume and the saved device names through TSysConfig, and the settings record lists devices and
// runs the microphone test through the capture code's device sets and microphone capture.
#include "Capture/devices/CaptureSettings.h"

class CConfigDB;

// The settings record as the capture code sees it. database: the process-wide one by default.
class TSysConfigCaptureSettings : public ICaptureSettings {
public:
    explicit TSysConfigCaptureSettings(CConfigDB* database = nullptr) : m_database(database) {}
    int GetMicVol() override;
    std::string GetCurrentMicName() override;
    std::string GetCurrentVideoName() override;
    bool SaveCurrentMicName(const std::string& name) override;
    bool SaveCurrentVideoName(const std::string& name) override;

private:
    CConfigDB* m_database;
};

// Installs both directions. Call once at start-up, before settings records are built; tests pass
// their own database.
void InstallCaptureServices(CConfigDB* database = nullptr);

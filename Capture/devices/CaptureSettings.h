#pragma once
// What the capture code reads and writes of the user's settings: the microphone volume and the
// saved camera and microphone names. The settings record lives above the capture code, so the
// program installs an adapter at start-up; until then the built-in defaults answer (volume 100, no
// saved devices) and saves are only logged.
#include <memory>
#include <string>

class ICaptureSettings {
public:
    virtual ~ICaptureSettings() = default;
    // 0..100.
    virtual int GetMicVol() = 0;
    virtual std::string GetCurrentMicName() = 0;
    virtual std::string GetCurrentVideoName() = 0;
    // Load, change, save. False when the settings could not be written.
    virtual bool SaveCurrentMicName(const std::string& name) = 0;
    virtual bool SaveCurrentVideoName(const std::string& name) = 0;
};

// Any thread. A null pointer restores the defaults.
void SetCaptureSettings(std::shared_ptr<ICaptureSettings> settings);
// Never null.
std::shared_ptr<ICaptureSettings> CaptureSettings();

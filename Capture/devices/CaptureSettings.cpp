/*
 * Keeps the process-wide capture settings adapter behind one mutex. Until an adapter is installed,
 * DefaultSettings answers volume 100 and empty device names, and refuses every save after logging
 * it.
 */
#include "Capture/devices/CaptureSettings.h"

#include "Capture/CaptureLog.h"

#include <mutex>

namespace {

class DefaultSettings : public ICaptureSettings {
public:
    int GetMicVol() override { return 100; }
    std::string GetCurrentMicName() override { return {}; }
    std::string GetCurrentVideoName() override { return {}; }
    bool SaveCurrentMicName(const std::string& name) override
    {
        LOG_INFO(kTagCapture, "no settings installed; microphone \"%s\" not saved", name.c_str());
        return false;
    }
    bool SaveCurrentVideoName(const std::string& name) override
    {
        LOG_INFO(kTagCapture, "no settings installed; camera \"%s\" not saved", name.c_str());
        return false;
    }
};

std::mutex s_lock;
std::shared_ptr<ICaptureSettings> s_settings;

} // namespace

void SetCaptureSettings(std::shared_ptr<ICaptureSettings> settings)
{
    std::lock_guard guard(s_lock);
    s_settings = std::move(settings);
}

std::shared_ptr<ICaptureSettings> CaptureSettings()
{
    std::lock_guard guard(s_lock);
    // The default is created lazily under the lock, so all callers share one instance; installing
    // null makes the next call create a fresh default.
    if (!s_settings)
        s_settings = std::make_shared<DefaultSettings>();
    return s_settings;
}

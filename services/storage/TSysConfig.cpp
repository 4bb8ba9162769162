/*
 * Reads and writes one user's settings through a settings database. The key is the jid taken from
 * the room session's user id at each call. The getters and setters reload the whole record first
 * and report a failed read to the user. The Write*Config methods take a JSON object from the
 * settings page, fill a record from one page section only and pass it to the matching database
 * write. Device lists and the microphone test come from factories installed with SetDeviceServices
 * and shared under a lock.
 */
#include "services/storage/TSysConfig.h"

#include "services/json/JsonBody.h"
#include "services/storage/AutoStart.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/StorageReport.h"
#include "services/storage/TCurrentUser.h"
#include "services/storage/TRoomSession.h"

#include <json/json.h>

#include <mutex>
#include <optional>

namespace {

std::mutex s_devicesLock;
DeviceServices s_devices;

// Shown to the user through ReportStorageError when a reload fails.
const char* const kReadFailedText = "读取配置数据库失败";

// The program's one JSON reader: comments allowed, nesting capped as everywhere else.
std::optional<Json::Value> ParsePageJson(const std::string& text)
{
    std::optional<Json::Value> root = melno::json::ParseJson(text);
    if (!root || !root->isObject()) {
        LogStorageError("settings page sent text that is not a JSON object");
        return std::nullopt;
    }
    return root;
}

// A missing key, or one whose value is not a number that fits, reads as 0.
int IntMember(const Json::Value& root, const char* key)
{
    const Json::Value& value = root[key];
    // Null, booleans and doubles in int range convert, so true reads as 1 and 3.7 reads as 3. A
    // string such as "5" reads as 0.
    return value.isConvertibleTo(Json::intValue) ? value.asInt() : 0;
}

// A missing key reads as ""; a number or boolean as its text; an array or object as "".
std::string TextMember(const Json::Value& root, const char* key)
{
    const Json::Value& value = root[key];
    // asString turns a number into its text, e.g. 12 becomes "12", and a bool into "true" or
    // "false".
    return value.isString() || value.isNumeric() || value.isBool() ? value.asString() : std::string();
}

} // namespace

void SetDeviceServices(DeviceServices services)
{
    std::lock_guard guard(s_devicesLock);
    s_devices = std::move(services);
}

DeviceServices GetDeviceServices()
{
    std::lock_guard guard(s_devicesLock);
    // Returns a copy so callers use the factories without holding the lock.
    return s_devices;
}

TSysConfig::TSysConfig(CConfigDB* database)
    : m_database(database ? *database : CConfigDB::Instance())
{
    SetDefaults();
}

TSysConfig::~TSysConfig() = default;

void TSysConfig::SetDefaults()
{
    // m_current is reset too, so before the first Reload it holds zeros and empty names, not the
    // defaults.
    m_defaults = TSelfConfig{};
    m_current = TSelfConfig{};
    m_defaults.isStartRun = 1;
    // The defaults differ from a zeroed record: start with the session on, isClose -1, and both
    // volumes 100.
    m_defaults.isClose = -1;
    m_defaults.MicVol = 100;
    m_defaults.LoudVol = 100;
}

void TSysConfig::SetJidFromSession()
{
    m_jid = TRoomSession::Instance().GetUserID();
}

bool TSysConfig::Load(TSelfConfig& target)
{
    // The database read fills target on top of the defaults and the current autostart state.
    target = m_defaults;
    target.isStartRun = IsAutoStartSet(kAutoStartName) ? 1 : 0;
    SetJidFromSession();
    const bool read = m_database.SelectSelfConfig(target, m_jid);
    // Auto-login is forced on when the database marks the current web user for it, even after a
    // failed read; it is never forced off here.
    if (m_database.IsAutoLoginUser(TCurrentUser::Instance().LoginInfo().GetUserName()))
        target.isAutoLogin = 1;
    return read;
}

bool TSysConfig::Reload()
{
    SetJidFromSession();
    // m_loaded is set even when the read fails.
    m_loaded = true;
    return Load(m_current);
}

bool TSysConfig::Save(const TSelfConfig& source)
{
    SetJidFromSession();
    // The login row follows the settings; a password is kept only where the user asked for it on
    // the login page, so none is stored here.
    const TLoginInfo& login = TCurrentUser::Instance().LoginInfo();
    // An empty password with LeaveAsIs, so saving settings never changes a stored password.
    m_database.SaveAutoLogin(TLoginPair{login.GetUserName(), std::string(), source.isAutoLogin},
                             PasswordUse::LeaveAsIs);
    // Only the settings write decides the result; the outcome of the login row is not returned.
    return m_database.SaveSelfConfig(source, m_jid);
}

bool TSysConfig::ReloadOrReport()
{
    SetJidFromSession();
    if (Reload())
        return true;
    ReportStorageError(kReadFailedText);
    return false;
}

int TSysConfig::GetMicVol()
{
    return ReloadOrReport() ? m_current.MicVol : 0;
}

bool TSysConfig::SetMicVol(int volume)
{
    if (!ReloadOrReport())
        return false;
    m_current.MicVol = volume;
    // Save's result is not checked: true means the reload worked and the value was set in memory.
    Save(m_current);
    return true;
}

int TSysConfig::GetLoudVol()
{
    return ReloadOrReport() ? m_current.LoudVol : 0;
}

bool TSysConfig::SetLoudVol(int volume)
{
    if (!ReloadOrReport())
        return false;
    m_current.LoudVol = volume;
    Save(m_current);
    return true;
}

bool TSysConfig::GetCurrentMicName(std::string& out)
{
    if (!ReloadOrReport())
        return false;
    out = m_current.CurrentMicName;
    return true;
}

bool TSysConfig::GetCurrentVideoName(std::string& out)
{
    if (!ReloadOrReport())
        return false;
    out = m_current.CurrentVideoName;
    return true;
}

bool TSysConfig::WriteBaseConfig(const std::string& json)
{
    SetJidFromSession();
    const auto root = ParsePageJson(json);
    if (!root)
        return false;
    TSelfConfig record;
    // Only these three fields are filled; the base write gets the record with every other field at
    // its zero value.
    record.isStartRun = IntMember(*root, "isStartRun");
    record.isClose = IntMember(*root, "isClose");
    record.isAutoLogin = IntMember(*root, "isAutoLogin");
    // An autostart failure is reported but does not stop the login and settings writes.
    if (!SetAutoStart(record.isStartRun != 0))
        ReportStorageError(record.isStartRun != 0 ? "Starting with the session could not be switched on."
                                                  : "Starting with the session could not be switched off.");
    SaveCurrentLogin(record.isAutoLogin != 0);
    return m_database.WriteBaseSelfConfig(m_jid, record);
}

bool TSysConfig::WriteAudioConfig(const std::string& json)
{
    SetJidFromSession();
    const auto root = ParsePageJson(json);
    if (!root)
        return false;
    TSelfConfig record;
    record.MicVol = IntMember(*root, "MicVol");
    record.LoudVol = IntMember(*root, "LoudVol");
    record.isMicEnHance = IntMember(*root, "isMicEnHance");
    record.isMicDenoise = IntMember(*root, "isMicDenoise");
    record.isAEC = IntMember(*root, "isAEC");
    record.EnHanceTimes = IntMember(*root, "EnHanceTimes");
    record.CurrentMicName = TextMember(*root, "CurrentMicName");
    record.CurrentLoudName = TextMember(*root, "CurrentLoudName");
    return m_database.WriteAudioSelfConfig(m_jid, record);
}

bool TSysConfig::WriteVideoConfig(const std::string& json)
{
    SetJidFromSession();
    const auto root = ParsePageJson(json);
    if (!root)
        return false;
    TSelfConfig record;
    record.isVideo = IntMember(*root, "isVideo");
    record.CurrentVideoName = TextMember(*root, "CurrentVideoName");
    return m_database.WriteVideoSelfConfig(m_jid, record);
}

void TSysConfig::SaveCurrentLogin(bool autoLogin)
{
    const TLoginInfo& login = TCurrentUser::Instance().LoginInfo();
    TLoginPair record{login.GetUserName(), login.GetPassword(), autoLogin ? 1 : 0};
    // With no current web user name, nothing is saved.
    if (record.UserName.empty())
        return;
    // Switching automatic login on asks to remember the password it needs; switching it off keeps
    // whatever the user chose to remember on the login page.
    const bool remember = autoLogin && !record.PassWord.empty();
    m_database.SaveAutoLogin(record, remember ? PasswordUse::Remember : PasswordUse::LeaveAsIs);
}

namespace {

size_t Append(std::vector<TDeviceListEntry>& list, std::vector<TDeviceListEntry> (IDeviceLister::*which)())
{
    const DeviceServices services = GetDeviceServices();
    if (services.makeLister) {
        // A factory that returns null adds nothing.
        if (std::unique_ptr<IDeviceLister> lister = services.makeLister()) {
            // which selects Microphones, Speakers or Cameras. Entries are appended after whatever
            // list already held, and the returned size counts those earlier entries too.
            for (TDeviceListEntry& entry : ((*lister).*which)())
                list.push_back(std::move(entry));
        }
    }
    return list.size();
}

} // namespace

size_t TSysConfig::ListMicrophones(std::vector<TDeviceListEntry>& list)
{
    return Append(list, &IDeviceLister::Microphones);
}

size_t TSysConfig::ListSpeakers(std::vector<TDeviceListEntry>& list)
{
    return Append(list, &IDeviceLister::Speakers);
}

size_t TSysConfig::ListCameras(std::vector<TDeviceListEntry>& list)
{
    return Append(list, &IDeviceLister::Cameras);
}

void TSysConfig::PlayMic(int deviceIndex)
{
    SetJidFromSession();
    // The microphone test is made once and reused; later calls only change the device index and
    // start it again.
    if (!m_micTest) {
        const DeviceServices services = GetDeviceServices();
        if (services.makeMicTest)
            m_micTest = services.makeMicTest();
    }
    if (!m_micTest) {
        LogStorageInfo("microphone test: no microphone capture available");
        return;
    }
    m_micTest->SetDeviceIndex(deviceIndex);
    const bool opened = m_micTest->Open();
    const bool listening = m_micTest->StartListening();
    // Both results are taken before checking; a failed start is only logged, not shown to the
    // user.
    if (!opened || !listening)
        LogStorageInfo("microphone test: device " + std::to_string(deviceIndex) + " did not start");
}

void TSysConfig::StopMic()
{
    // Does nothing when no microphone test was ever made.
    if (m_micTest)
        m_micTest->Stop();
}

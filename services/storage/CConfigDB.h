#pragma once
// The settings database "sysconfig.db": one row of settings per user id (SelfConfigTable) and the
// saved logins of the login page (AutoLoginTable). Remembered passwords are kept in the Secret
// Service, not in the table: its PassWord column stays empty.
//
// Threads: the UI thread, capture and worker threads and the classroom windows share the process-wide
// instance; every operation runs under the object's lock. Secret Service calls run outside it.
#include "services/storage/KDbBase.h"
#include "services/storage/TSelfConfig.h"

#include <vector>

class ISecretStore;

// What a saved-login write does with the record's password.
enum class PasswordUse {
    Remember,       // the user asked to remember it: keep it in the Secret Service
    LeaveAsIs,      // the user did not ask: store none, leave any remembered one as it is
};

class CConfigDB : public KDbBase {
public:
    static CConfigDB& Instance();

    // secretStore must outlive the object; the default is the session's Secret Service.
    explicit CConfigDB(ISecretStore* secretStore = nullptr);

    // Opens (or creates) the file; false after a reported error.
    bool Open(std::string path);
    bool CheckTables() override;
    void CreateSelfConfigTable();
    void CreateAutoLoginTable();

    // Fills target from the jid's row; true with no row (target unchanged). isStartRun is untouched.
    bool SelectSelfConfig(TSelfConfig& target, const std::string& jid);
    bool SaveSelfConfig(const TSelfConfig& source, const std::string& jid);
    bool WriteBaseSelfConfig(const std::string& jid, const TSelfConfig& source);
    bool WriteAudioSelfConfig(const std::string& jid, const TSelfConfig& source);
    bool WriteVideoSelfConfig(const std::string& jid, const TSelfConfig& source);

    // Replaces the user's saved-login row. Never shows anything. A user name holding a NUL byte is
    // refused (logged, nothing written).
    void SaveAutoLogin(const TLoginPair& record, PasswordUse passwordUse = PasswordUse::Remember);
    bool IsAutoLoginUser(const std::string& userName);
    // Sets the user's automatic-login flag; false when the user has no saved login or on an error.
    bool SetAutoLogin(int flag, const std::string& userName);
    // Removes the user's row and remembered password.
    void DeleteAutoLogin(const std::string& userName);
    // The first row flagged for automatic login, its password from the Secret Service ("" where
    // none); empty names when there is no such row.
    TLoginPair GetAutoLoginUser();
    // Whether a row is flagged for automatic login; reads the table only, never the Secret Service.
    bool HasAutoLoginUser();
    std::vector<TLoginPair> ListAutoLoginUsers();

    static constexpr const char* kSelfConfigTableSql =
        "CREATE TABLE [SelfConfigTable] ([jid] NVARCHAR NOT NULL PRIMARY KEY, [isAutoLogin] INTEGER, [isClose] "
        "INTEGER, [MicVol] INTEGER, [LoudVol] INTEGER, [isMicEnHance] INTEGER,[isMicDenoise] INTEGER, [isAEC] "
        "INTEGER, [EnHanceTimes] INTEGER, [isVideo] INTEGER, [CurrentMicName] NVARCHAR, [CurrentLoudName] "
        "NVARCHAR, [CurrentVideoName] NVARCHAR);";
    static constexpr const char* kAutoLoginTableSql =
        "CREATE TABLE [AutoLoginTable] ([UserName] NVARCHAR NOT NULL PRIMARY KEY, [PassWord] NVARCHAR, "
        "[isAutoLogin] INTEGER)";

private:
    bool WriteSelfConfig(const char* updateSql, const char* insertSql, std::vector<SqlValue> values,
                         const std::string& jid, int site);
    std::string RememberedPassword(const std::string& userName);
    TLoginPair AutoLoginRow(); // the first row flagged for automatic login, without its password

    ISecretStore& m_secrets;
};

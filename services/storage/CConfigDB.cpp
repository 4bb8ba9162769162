/*
 * Implements the settings database on top of KDbBase, using the inherited m_db connection and
 * m_lock lock. Every user-supplied name or value is bound as a statement parameter. Settings
 * writes go through WriteSelfConfig, which looks for the jid's row and then updates or inserts
 * under one lock. Saved logins keep the user name and flag in AutoLoginTable, while passwords go
 * to m_secrets, which is called only after the lock is released. Settings errors go to Report with
 * a per-call site number; login errors are logged with LogStorageError instead.
 */
#include "services/storage/CConfigDB.h"

#include "services/storage/SecretStore.h"
#include "services/storage/StorageReport.h"
#include "services/storage/TRoomSession.h"

namespace {

constexpr const char* kSelectSelfConfig = "select * from SelfConfigTable where jid=?";
constexpr const char* kSelectAutoLogin = "select * from AutoLoginTable where UserName == ?";

// Turns each int field into std::int64_t before it becomes a SqlValue, so every bound number goes
// in as the same integer type.
std::int64_t Number(int value)
{
    return value;
}

} // namespace

CConfigDB& CConfigDB::Instance()
{
    // A function-local static is built on the first call, with the default secret store.
    static CConfigDB s_database;
    return s_database;
}

CConfigDB::CConfigDB(ISecretStore* secretStore)
    : KDbBase("")
    , m_secrets(secretStore ? *secretStore : SessionSecretStore())
{
}

bool CConfigDB::Open(std::string path)
{
    try {
        // When OpenVersioned finds an existing file, its tables are left as they are; any other
        // result goes on to create both tables.
        if (OpenVersioned(path, {"SelfConfigTable", "AutoLoginTable"}) == FileState::Existing)
            return true;
        // Errors while creating the tables are reported (site 681) but Open still returns true.
        // Only a failure of OpenVersioned itself marks the database closed and returns false.
        try {
            CreateSelfConfigTable();
            CreateAutoLoginTable();
        } catch (const CppSQLite3Exception& error) {
            Report(error, 681);
        }
        return true;
    } catch (const CppSQLite3Exception& error) {
        m_isOpen = false;
        Report(error, 652);
        return false;
    }
}

bool CConfigDB::CheckTables()
{
    // Each table is paired with its own create function, so RecreateStaleTables can rebuild one
    // table alone; the result is true whatever it did.
    RecreateStaleTables({{"SelfConfigTable", [this] { CreateSelfConfigTable(); }},
                         {"AutoLoginTable", [this] { CreateAutoLoginTable(); }}},
                        DropUnrecorded::No);
    return true;
}

void CConfigDB::CreateSelfConfigTable()
{
    try {
        {
            // The lock covers only the CREATE. It is released before SaveSelfConfig, which takes
            // m_lock again on its own.
            DbLock guard(m_lock);
            m_db.Execute(kSelfConfigTableSql);
        }
        // The first row belongs to the session's user id of the moment ("UserID" before any login).
        TSelfConfig initial;
        initial.MicVol = 50;
        initial.LoudVol = 50;
        // The initial row has MicVol and LoudVol at 50 and everything else at TSelfConfig's
        // defaults.
        SaveSelfConfig(initial, TRoomSession::Instance().GetUserID());
    } catch (const CppSQLite3Exception& error) {
        Report(error, 884);
    }
}

void CConfigDB::CreateAutoLoginTable()
{
    try {
        DbLock guard(m_lock);
        m_db.Execute(kAutoLoginTableSql);
    } catch (const CppSQLite3Exception& error) {
        Report(error, 900);
    }
}

bool CConfigDB::SelectSelfConfig(TSelfConfig& target, const std::string& jid)
{
    try {
        DbLock guard(m_lock);
        CppSQLite3Table table = m_db.QueryTable(kSelectSelfConfig, {jid});
        // jid is the primary key, so at most one row matches. Column 0 is the jid, which is why
        // the fields start at 1, and with no row target is left untouched.
        for (int row = 0; row < table.RowCount(); ++row) {
            table.SetRow(row);
            target.isAutoLogin = table.GetIntField(1);
            target.isClose = table.GetIntField(2);
            target.MicVol = table.GetIntField(3);
            target.LoudVol = table.GetIntField(4);
            target.isMicEnHance = table.GetIntField(5);
            target.isMicDenoise = table.GetIntField(6);
            target.isAEC = table.GetIntField(7);
            target.EnHanceTimes = table.GetIntField(8);
            target.isVideo = table.GetIntField(9);
            target.CurrentMicName = table.GetStringField(10);
            target.CurrentLoudName = table.GetStringField(11);
            target.CurrentVideoName = table.GetStringField(12);
        }
        // True even when no row was found; only an exception gives false.
        return true;
    } catch (const CppSQLite3Exception& error) {
        Report(error, 719);
        return false;
    }
}

// Updates the jid's row or inserts one. updateSql binds the values and then the jid; insertSql binds
// the jid and then the values.
bool CConfigDB::WriteSelfConfig(const char* updateSql, const char* insertSql, std::vector<SqlValue> values,
                                const std::string& jid, int site)
{
    try {
        DbLock guard(m_lock);
        // The lookup and the write share one guard, so no other writer can insert the same jid
        // between the check and the insert.
        CppSQLite3Table table = m_db.QueryTable(kSelectSelfConfig, {jid});
        if (table.RowCount() > 0) {
            // Update form: values first, then the jid for the WHERE. For the video write that is
            // {isVideo, CurrentVideoName, jid}.
            values.emplace_back(jid);
            m_db.Execute(updateSql, values);
        } else {
            // Insert form: the jid comes first, matching its column list, for example {jid,
            // isVideo, CurrentVideoName}. Columns not named are left NULL.
            values.insert(values.begin(), SqlValue(jid));
            m_db.Execute(insertSql, values);
        }
        return true;
    } catch (const CppSQLite3Exception& error) {
        // site tells the callers apart in the report: 752 full, 799 base, 830 audio, 862 video.
        Report(error, site);
        return false;
    }
}

bool CConfigDB::SaveSelfConfig(const TSelfConfig& source, const std::string& jid)
{
    // Twelve values are bound after the jid for insert and before it for update, in the same
    // column order in both statements.
    return WriteSelfConfig(
        "UPDATE SelfConfigTable SET isAutoLogin = ? , isClose = ? , MicVol = ? , LoudVol = ? , isMicEnHance = ?, "
        "isMicDenoise = ? , isAEC = ? , EnHanceTimes = ? , isVideo = ? ,CurrentMicName = ? , CurrentLoudName = ? , "
        "CurrentVideoName = ? where jid = ?",
        "insert into SelfConfigTable(jid,isAutoLogin,isClose,MicVol,LoudVol,isMicEnHance,isMicDenoise,isAEC,"
        "EnHanceTimes,isVideo,CurrentMicName,CurrentLoudName,CurrentVideoName) values(?,?,?,?,?,?,?,?,?,?,?,?,?)",
        {Number(source.isAutoLogin), Number(source.isClose), Number(source.MicVol), Number(source.LoudVol),
         Number(source.isMicEnHance), Number(source.isMicDenoise), Number(source.isAEC), Number(source.EnHanceTimes),
         Number(source.isVideo), source.CurrentMicName, source.CurrentLoudName, source.CurrentVideoName},
        jid, 752);
}

bool CConfigDB::WriteBaseSelfConfig(const std::string& jid, const TSelfConfig& source)
{
    return WriteSelfConfig("UPDATE SelfConfigTable SET isAutoLogin = ? , isClose = ? where jid = ?",
                           "insert into SelfConfigTable(jid,isAutoLogin,isClose) values(?,?,?)",
                           {Number(source.isAutoLogin), Number(source.isClose)}, jid, 799);
}

bool CConfigDB::WriteAudioSelfConfig(const std::string& jid, const TSelfConfig& source)
{
    return WriteSelfConfig(
        "UPDATE SelfConfigTable SET MicVol = ? , LoudVol = ? , isMicEnHance = ?,isMicDenoise = ? , isAEC = ? , "
        "EnHanceTimes = ?, CurrentMicName = ?, CurrentLoudName = ? where jid = ?",
        "insert into SelfConfigTable(jid,MicVol,LoudVol,isMicEnHance,isMicDenoise,isAEC,EnHanceTimes,CurrentMicName,"
        "CurrentLoudName) values(?,?,?,?,?,?,?,?,?)",
        {Number(source.MicVol), Number(source.LoudVol), Number(source.isMicEnHance), Number(source.isMicDenoise),
         Number(source.isAEC), Number(source.EnHanceTimes), source.CurrentMicName, source.CurrentLoudName},
        jid, 830);
}

bool CConfigDB::WriteVideoSelfConfig(const std::string& jid, const TSelfConfig& source)
{
    return WriteSelfConfig("UPDATE SelfConfigTable SET isVideo = ?,CurrentVideoName = ? where jid = ?",
                           "insert into SelfConfigTable(jid,isVideo,CurrentVideoName) values(?,?,?)",
                           {Number(source.isVideo), source.CurrentVideoName}, jid, 862);
}

void CConfigDB::SaveAutoLogin(const TLoginPair& record, PasswordUse passwordUse)
{
    // A user name is a key here and in the Secret Service, where it ends at a NUL byte: "alice\0x"
    // would be a second row of the table but alice in the keyring.
    if (record.UserName.find('\0') != std::string::npos) {
        LogStorageError("saved login refused: the user name holds a NUL character");
        return;
    }
    try {
        DbLock guard(m_lock);
        // The old row is deleted and a new one inserted rather than updated, so the row is
        // replaced wholesale and its PassWord column is always written empty.
        CppSQLite3Table table = m_db.QueryTable(kSelectAutoLogin, {record.UserName});
        if (table.RowCount() > 0)
            m_db.Execute("DELETE FROM AutoLoginTable  where UserName == ?", {record.UserName});
        // The password column stays empty: a remembered password lives in the Secret Service.
        m_db.Execute("insert into AutoLoginTable(UserName,PassWord,isAutoLogin) values(?,?,?)",
                     {record.UserName, std::string(), Number(record.isAutoLogin)});
    } catch (const CppSQLite3Exception& error) {
        // Returning here skips the secret store, so no password is stored for a login that has no
        // row.
        LogStorageError("saved login not written: " + error.ErrorMessage());
        return;
    }
    // An empty user name never reaches the secret store, whatever passwordUse says.
    if (passwordUse != PasswordUse::Remember || record.UserName.empty())
        return;
    // An empty password replaces nothing: it is what a page sends back when the remembered one
    // could not be read (a keyring prompt cancelled), and clearing would lose it for good.
    if (record.PassWord.empty())
        LogStorageInfo("saved login without a password: the remembered one, if any, is kept");
    else if (!m_secrets.StorePassword(record.UserName, record.PassWord))
        LogStorageInfo("saved login keeps the user name only: the password was refused");
}

bool CConfigDB::IsAutoLoginUser(const std::string& userName)
{
    try {
        DbLock guard(m_lock);
        CppSQLite3Table table = m_db.QueryTable(kSelectAutoLogin, {userName});
        if (table.RowCount() == 0)
            return false;
        table.SetRow(0);
        // Column 2 is isAutoLogin; any nonzero value counts as set.
        return table.GetIntField(2) != 0;
    } catch (const CppSQLite3Exception& error) {
        LogStorageError("saved login not read: " + error.ErrorMessage());
        return false;
    }
}

bool CConfigDB::SetAutoLogin(int flag, const std::string& userName)
{
    try {
        DbLock guard(m_lock);
        // False for a user with no saved login: nothing was changed.
        return m_db.Execute("UPDATE AutoLoginTable SET  isAutoLogin =? where UserName == ?", {Number(flag), userName}) > 0;
    } catch (const CppSQLite3Exception& error) {
        LogStorageError("saved login not changed: " + error.ErrorMessage());
        return false;
    }
}

void CConfigDB::DeleteAutoLogin(const std::string& userName)
{
    try {
        DbLock guard(m_lock);
        m_db.Execute("DELETE FROM AutoLoginTable  where UserName == ?", {userName});
    } catch (const CppSQLite3Exception& error) {
        LogStorageError("saved login not deleted: " + error.ErrorMessage());
    }
    // The keyring entry is cleared even if the DELETE failed, but never for an empty name.
    if (!userName.empty())
        m_secrets.ClearPassword(userName);
}

std::string CConfigDB::RememberedPassword(const std::string& userName)
{
    if (userName.empty())
        return std::string();
    // No entry and a failed lookup both come back as "".
    return m_secrets.LookupPassword(userName).value_or(std::string());
}

TLoginPair CConfigDB::GetAutoLoginUser()
{
    TLoginPair record = AutoLoginRow();
    // The password is looked up after AutoLoginRow has released the lock.
    record.PassWord = RememberedPassword(record.UserName);
    return record;
}

bool CConfigDB::HasAutoLoginUser() { return !AutoLoginRow().UserName.empty(); }

TLoginPair CConfigDB::AutoLoginRow()
{
    TLoginPair record;
    try {
        DbLock guard(m_lock);
        // Only a flag of exactly 1 matches; with several flagged rows, the first row SQLite
        // returns wins.
        CppSQLite3Table table = m_db.QueryTable("select * FROM AutoLoginTable  where isAutoLogin == 1");
        if (table.RowCount() > 0) {
            table.SetRow(0);
            record.UserName = table.GetStringField(0);
            record.isAutoLogin = 1;
        }
    } catch (const CppSQLite3Exception& error) {
        LogStorageError("saved login not read: " + error.ErrorMessage());
    }
    return record;
}

std::vector<TLoginPair> CConfigDB::ListAutoLoginUsers()
{
    std::vector<TLoginPair> records;
    try {
        DbLock guard(m_lock);
        CppSQLite3Table table = m_db.QueryTable("select * FROM AutoLoginTable");
        for (int row = 0; row < table.RowCount(); ++row) {
            table.SetRow(row);
            TLoginPair record;
            record.UserName = table.GetStringField(0);
            record.isAutoLogin = table.GetIntField(2);
            records.push_back(std::move(record));
        }
    } catch (const CppSQLite3Exception& error) {
        LogStorageError("saved logins not read: " + error.ErrorMessage());
    }
    // One keyring lookup per row, made after the lock is released; a row whose lookup fails gets
    // "".
    for (TLoginPair& record : records)
        record.PassWord = RememberedPassword(record.UserName);
    return records;
}

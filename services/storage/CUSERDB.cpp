/*
 * Keeps one user's upload queue in SQLite. OpenFile versions the file and creates UPLOADING and
 * UPLOADEND when the file is new. The insert, delete and update methods bind task fields into
 * single statements, and the list methods turn rows back into TUploadTask values. Instance hands
 * out one shared object. Each statement runs under m_lock; errors are caught and reported, most
 * through Report with the prefix, while InsertUploading and InsertUploadend report the bare SQLite
 * message.
 */
#include "services/storage/CUSERDB.h"

#include "services/storage/StorageReport.h"

namespace {

const char* const kReportPrefix = "上传数据库: ";

// Wraps an integer as the SqlValue's 64-bit alternative, which Prepare binds with
// sqlite3_bind_int64.
SqlValue Number(std::int64_t value)
{
    return value;
}

} // namespace

CUSERDB& CUSERDB::Instance()
{
    // Built on the first call and shared by every later caller.
    static CUSERDB s_database;
    return s_database;
}

CUSERDB::CUSERDB()
    : KDbBase(kReportPrefix)
{
}

bool CUSERDB::OpenFile(std::string path)
{
    try {
        // A new file gets both tables; any other state is left as OpenVersioned handled it.
        // CreateTables reports its own errors, so the true returned doesn't depend on it.
        if (OpenVersioned(path, {"UPLOADING", "UPLOADEND"}) == FileState::New)
            CreateTables();
        return true;
    } catch (const CppSQLite3Exception& error) {
        m_isOpen = m_db.IsOpen();
        Report(error, 0);
        return false;
    }
}

bool CUSERDB::CheckTables()
{
    RecreateStaleTables({{"UPLOADING", [this] { CreateUploadingTable(); }},
                         {"UPLOADEND", [this] { CreateUploadendTable(); }}},
                        DropUnrecorded::Yes);
    return true;
}

void CUSERDB::CreateTables()
{
    try {
        DbLock guard(m_lock);
        m_db.Execute(kUploadingTableSql);
        m_db.Execute(kUploadendTableSql);
    } catch (const CppSQLite3Exception& error) {
        Report(error, 124);
    }
}

bool CUSERDB::CreateUploadingTable()
{
    Run(kUploadingTableSql, {}, 141);
    return true;
}

bool CUSERDB::CreateUploadendTable()
{
    Run(kUploadendTableSql, {}, 160);
    return true;
}

// With withPrefix false, only the SQLite message goes to ReportStorageError, which the tests show
// arrives without the prefix.
void CUSERDB::Run(const char* sql, std::initializer_list<SqlValue> params, int site, bool withPrefix)
{
    try {
        DbLock guard(m_lock);
        m_db.Execute(sql, params);
    } catch (const CppSQLite3Exception& error) {
        if (withPrefix)
            Report(error, site);
        else
            ReportStorageError(error.ErrorMessage(), site);
    }
}

void CUSERDB::InsertUploading(const TUploadTask& task)
{
    try {
        DbLock guard(m_lock);
        // Select and insert share one lock, so two callers can't both find no row and queue the
        // same task twice. CLIENTPATH isn't part of the match, so a second path for the same TYPE,
        // RELATEID and UUID is dropped.
        CppSQLite3Table table =
            m_db.QueryTable("select * from UPLOADING where TYPE = ? and RELATEID = ? and UUID = ?",
                            {task.TYPE, Number(task.RELATEID), task.UUID});
        if (table.RowCount() == 0) {
            m_db.Execute("insert into UPLOADING(TYPE,RELATEID,UUID,CLIENTPATH,SUBORDINATE,UPLODTIME) values(?,?,?,?,?,?)",
                         {task.TYPE, Number(task.RELATEID), task.UUID, task.CLIENTPATH, task.SUBORDINATE,
                          task.UPLODTIME});
        }
    } catch (const CppSQLite3Exception& error) {
        ReportStorageError(error.ErrorMessage(), 84);
    }
}

void CUSERDB::InsertUploadend(const TUploadTask& task)
{
    Run("insert into UPLOADEND(TYPE,RELATEID,UUID,CLIENTPATH,SUBORDINATE,UPLODTIME) values(?,?,?,?,?,?)",
        {task.TYPE, Number(task.RELATEID), task.UUID, task.CLIENTPATH, task.SUBORDINATE, task.UPLODTIME}, 109,
        false);
}

void CUSERDB::List(const char* sql, std::vector<TUploadTask>& tasks, int site)
{
    try {
        DbLock guard(m_lock);
        CppSQLite3Table table = m_db.QueryTable(sql);
        // Column 0 is _id, so fields start at 1 in table order: TYPE, RELATEID, UUID, CLIENTPATH,
        // SUBORDINATE, UPLODTIME, PROCESS, LASTUPLOADFILE.
        for (int row = 0; row < table.RowCount(); ++row) {
            table.SetRow(row);
            TUploadTask task;
            task.TYPE = table.GetStringField(1);
            task.RELATEID = table.GetIntField(2);
            task.UUID = table.GetStringField(3);
            task.CLIENTPATH = table.GetStringField(4);
            task.SUBORDINATE = table.GetStringField(5);
            task.UPLODTIME = table.GetStringField(6);
            // PROCESS is narrowed to 8 bits, so only 0 to 255 come back unchanged; the tests read
            // a never-updated row as 0.
            task.TEMPO = static_cast<std::uint8_t>(table.GetIntField(7));
            task.LastSliceIndex = table.GetIntField(8);
            // If a later row fails, the rows already appended stay in tasks.
            tasks.push_back(std::move(task));
        }
    } catch (const CppSQLite3Exception& error) {
        Report(error, site);
    }
}

void CUSERDB::ListUploading(std::vector<TUploadTask>& tasks)
{
    List("select * from UPLOADING", tasks, 244);
}

void CUSERDB::ListUploadend(std::vector<TUploadTask>& tasks)
{
    List("select * from UPLOADEND", tasks, 282);
}

void CUSERDB::DeleteUploading(const TUploadTask& task)
{
    Run("DELETE FROM UPLOADING  where TYPE = ? and RELATEID = ? and UUID = ? and CLIENTPATH = ?",
        {task.TYPE, Number(task.RELATEID), task.UUID, task.CLIENTPATH}, 304);
}

void CUSERDB::DeleteUploadend(const TUploadTask& task)
{
    Run("DELETE FROM UPLOADEND  where TYPE = ? and RELATEID = ? and UUID = ? and CLIENTPATH = ?",
        {task.TYPE, Number(task.RELATEID), task.UUID, task.CLIENTPATH}, 326);
}

void CUSERDB::DeleteAllUploadend()
{
    Run("DELETE FROM UPLOADEND", {}, 342);
}

void CUSERDB::UpdateUploadingProgress(const TUploadTask& task, int progress, int lastSliceIndex)
{
    // Matches TYPE, RELATEID and UUID only, so every row sharing them gets the progress, whatever
    // its CLIENTPATH.
    Run("UPDATE UPLOADING SET PROCESS = ? , LASTUPLOADFILE = ? WHERE TYPE = ? and RELATEID = ? and UUID = ?",
        {Number(progress), Number(lastSliceIndex), task.TYPE, Number(task.RELATEID), task.UUID}, 364);
}

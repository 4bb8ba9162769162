/*
 * Keeps the logged-in user's chat history in SQLite through the KDbBase connection. Open brings
 * the file up to its versioned tables; the write methods append messages to im_msg_his and keep
 * one im_recent row per sender. Each database step runs under m_lock. Open, Close and the create
 * and write methods catch CppSQLite3Exception, report it with the prefix given to KDbBase, and
 * return false or carry on, so their callers never see an exception.
 */
#include "services/storage/CUSERCHATDB.h"

#include "services/storage/StorageReport.h"

CUSERCHATDB::CUSERCHATDB()
    : KDbBase("IM数据库: ")
{
}

bool CUSERCHATDB::Open(std::string path)
{
    try {
        // Only a file reported as existing skips creation; any other state creates both tables,
        // im_recent without a content column.
        if (OpenVersioned(path, {"im_msg_his", "im_recent"}) == FileState::Existing)
            return true;
        return CreateTables();
    } catch (const CppSQLite3Exception& error) {
        // Keeps the open flag in step with the connection, which may or may not have opened before
        // the failure.
        m_isOpen = m_db.IsOpen();
        Report(error, 0);
        return false;
    }
}

bool CUSERCHATDB::CheckTables()
{
    DbLock guard(m_lock);
    // Each entry pairs a table name with the call that recreates it; the im_recent entry uses the
    // schema with a content column, unlike CreateTables.
    RecreateStaleTables({{"im_msg_his", [this] { CreateImMsgHisTable(); }},
                         {"im_recent", [this] { CreateImRecentTable(); }}},
                        DropUnrecorded::Yes);
    return true;
}

bool CUSERCHATDB::Close()
{
    try {
        DbLock guard(m_lock);
        m_db.Close();
        return true;
    } catch (const CppSQLite3Exception& error) {
        Report(error, 0);
        return false;
    }
}

bool CUSERCHATDB::CreateTables()
{
    try {
        DbLock guard(m_lock);
        m_db.Execute(kImMsgHisTableSql);
        m_db.Execute(kImRecentNewTableSql);
        return true;
    } catch (const CppSQLite3Exception& error) {
        Report(error, 0);
        return false;
    }
}

bool CUSERCHATDB::CreateImMsgHisTable()
{
    try {
        DbLock guard(m_lock);
        m_db.Execute(kImMsgHisTableSql);
    } catch (const CppSQLite3Exception& error) {
        // The error is reported, but the method still returns true.
        Report(error, 419);
    }
    return true;
}

bool CUSERCHATDB::CreateImRecentTable()
{
    try {
        DbLock guard(m_lock);
        m_db.Execute(kImRecentTableSql);
    } catch (const CppSQLite3Exception& error) {
        Report(error, 438);
    }
    return true;
}

bool CUSERCHATDB::InsertMessage(std::int64_t time, const std::string& content, const std::string& from,
                                const std::string& to)
{
    try {
        DbLock guard(m_lock);
        m_db.Execute("insert into im_msg_his(content,msg_from,msg_to,msg_time,msg_type) values(?,?,?,?,0);",
                     {content, from, to, time});
        return true;
    } catch (const CppSQLite3Exception& error) {
        Report(error, 521);
        return false;
    }
}

bool CUSERCHATDB::UpsertRecent(std::int64_t time, int /*kind*/, const std::string& from, const std::string& to)
{
    try {
        DbLock guard(m_lock);
        // The select, delete and insert run under one lock, so a concurrent writer can't add a
        // second row for the same sender; from is bound as a value, never spliced into the SQL.
        CppSQLite3Table table = m_db.QueryTable("select * from im_recent where msg_from = ?", {from});
        if (table.RowCount() > 0)
            m_db.Execute("delete from im_recent where (msg_from = ?)", {from});
        // kind never reaches the row: msg_type is always stored as 0.
        m_db.Execute("insert into im_recent(msg_from,msg_to,msg_time,msg_type) values(?,?,?,0);", {from, to, time});
        return true;
    } catch (const CppSQLite3Exception& error) {
        Report(error, 0);
        return false;
    }
}

/*
 * Opens a versioned SQLite file and maintains its Version table of table names and version
 * numbers. OpenVersioned decides by whether the file existed before the open: an existing file
 * goes to the subclass's CheckTables, and a new one gets the Version table seeded at version 1.
 * The version helpers catch the wrapper's exceptions and report them with this database's prefix
 * and a fixed site number. They return a status instead of throwing; only OpenVersioned lets the
 * open's exception through.
 */
#include "services/storage/KDbBase.h"

#include "services/storage/StoragePaths.h"
#include "services/storage/StorageReport.h"

#include <filesystem>
#include <system_error>

KDbBase::KDbBase(std::string reportPrefix)
    : m_reportPrefix(std::move(reportPrefix))
{
}

KDbBase::FileState KDbBase::OpenVersioned(const std::string& path, std::initializer_list<const char*> tableNames)
{
    // A file of the program's database folder: that folder is made (or kept) private first.
    if (std::filesystem::path(path).parent_path().lexically_normal() == DatabaseFolder().lexically_normal())
        MakeDatabaseFolder();
    std::error_code ignored;
    // The check comes before Open, which creates a missing file. With the error_code form, a
    // failed check reads as a missing file instead of throwing.
    const bool exists = std::filesystem::exists(path, ignored);
    DbLock guard(m_lock);
    m_db.Open(path);
    // m_isOpen is set only after Open returns, so an exception from the open skips this line.
    m_isOpen = true;
    if (exists) {
        CheckTables();
        return FileState::Existing;
    }
    CreateVersionTable();
    for (const char* tableName : tableNames)
        SetTableVersion(tableName, 1);
    return FileState::New;
}

void KDbBase::RecreateStaleTables(std::initializer_list<VersionedTable> tables, DropUnrecorded dropUnrecorded)
{
    for (const VersionedTable& table : tables) {
        int version = 0;
        // Example: a recorded 2 is dropped, created and recorded at 1. A missing row gives -1;
        // that table is dropped only with DropUnrecorded::Yes, then created.
        if (!GetTableVersion(table.name, version) || version == 1)
            continue;
        if (version != -1 || dropUnrecorded == DropUnrecorded::Yes)
            DropTable(table.name);
        table.create();
        // Record the version, or every later open would drop the table and its rows again.
        SetTableVersion(table.name, 1);
    }
}

void KDbBase::Report(const CppSQLite3Exception& error, int site) const
{
    ReportStorageError(m_reportPrefix + error.ErrorMessage(), site);
}

void KDbBase::CreateVersionTable()
{
    if (!m_isOpen)
        return;
    try {
        m_db.Execute(kVersionTableSql);
    } catch (const CppSQLite3Exception& error) {
        Report(error, 974);
    }
}

bool KDbBase::SetTableVersion(const std::string& tableName, int version)
{
    if (!m_isOpen || tableName.empty())
        return false;
    try {
        CppSQLite3Table table = m_db.QueryTable("select * from Version where TableName=?", {tableName});
        // TableName is Version's primary key, so an existing row is updated; inserting a second
        // row for the same name would fail.
        if (table.RowCount() > 0)
            m_db.Execute("UPDATE Version SET VER=? where TableName=?", {std::int64_t{version}, tableName});
        else
            m_db.Execute("insert into Version(TableName,VER) values(?,?);", {tableName, std::int64_t{version}});
        return true;
    } catch (const CppSQLite3Exception& error) {
        Report(error, 1008);
        return false;
    }
}

bool KDbBase::GetTableVersion(const std::string& tableName, int& version)
{
    if (!m_isOpen)
        return true;
    try {
        CppSQLite3Table table = m_db.QueryTable("select * from Version where TableName=?", {tableName});
        if (table.RowCount() == 0) {
            version = -1;
        } else {
            table.SetRow(0);
            // Column 1 is VER, the second column that select * returns in the table's declared
            // order.
            version = table.GetIntField(1);
        }
        return true;
    } catch (const CppSQLite3Exception& error) {
        Report(error, 1041);
        return false;
    }
}

bool KDbBase::DropTable(const std::string& tableName)
{
    if (!m_isOpen)
        return true;
    // A table name cannot be bound; the names come from this program's own table list, and any
    // double quote in one is doubled so the name stays one identifier.
    std::string quoted = "\"";
    // Example: the name a"b becomes "a""b".
    for (char c : tableName) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    try {
        m_db.Execute("DROP TABLE " + quoted);
        return true;
    } catch (const CppSQLite3Exception& error) {
        // A missing table also ends here: it is reported and false is returned.
        Report(error, 1067);
        return false;
    }
}

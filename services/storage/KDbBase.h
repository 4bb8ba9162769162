#pragma once
// The base of the program's SQLite databases (settings, upload queue, chat history): the connection,
// the open flag, one recursive lock serialising the object's operations, and the table-version table
// that every database checks when it opens an existing file.
#include "services/storage/CppSQLite3.h"

#include "runtime/RecursiveLock.h"

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>

class KDbBase {
public:
    KDbBase(const KDbBase&) = delete;
    KDbBase& operator=(const KDbBase&) = delete;
    virtual ~KDbBase() = default;

    // Runs when an existing file is opened: recreates tables whose recorded version is not current.
    virtual bool CheckTables() = 0;

    bool IsOpen() const { return m_isOpen; }

    // The statement that creates the table-version table.
    static constexpr const char* kVersionTableSql =
        "CREATE TABLE [Version] ([TableName] NVARCHAR NOT NULL PRIMARY KEY, [VER] INTEGER);";

protected:
    // reportPrefix goes before the error text of this database's reports ("" for none).
    explicit KDbBase(std::string reportPrefix);

    enum class FileState { Existing, New };
    // Opens the file under the lock (closing any file opened before) and marks the database open.
    // An existing file gets CheckTables; a new one gets the version table with each listed table at
    // version 1, and the caller then creates the tables. A file in the program's database folder
    // makes that folder private first (MakeDatabaseFolder); the file itself is made mode 0600.
    // Throws the open's exception.
    FileState OpenVersioned(const std::string& path, std::initializer_list<const char*> tableNames);

    // These four take no lock: they run inside the caller's locked section or during an open.
    // Each reports its own database errors.
    void CreateVersionTable();
    // False when closed, for an empty name, or after a reported error.
    bool SetTableVersion(const std::string& tableName, int version);
    // version: -1 without a row, 0 for a NULL VER. True also when closed (version untouched).
    bool GetTableVersion(const std::string& tableName, int& version);
    bool DropTable(const std::string& tableName);

    struct VersionedTable {
        const char* name;
        std::function<void()> create;
    };
    // Whether RecreateStaleTables drops a table that has no version row before creating it.
    enum class DropUnrecorded { Yes, No };
    // Takes no lock. For each table whose version cannot be read or is 1, nothing; any other is
    // dropped (see DropUnrecorded), created again and recorded at version 1.
    void RecreateStaleTables(std::initializer_list<VersionedTable> tables, DropUnrecorded dropUnrecorded);

    // Logs and reports a database error: the prefix and the exception's text.
    void Report(const CppSQLite3Exception& error, int site) const;
    const std::string& ReportPrefix() const { return m_reportPrefix; }

    CppSQLite3DB m_db;
    std::atomic<bool> m_isOpen{false};
    mutable RecursiveLock m_lock;

private:
    std::string m_reportPrefix;
};

using DbLock = RecursiveLockGuard;

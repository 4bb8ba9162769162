#pragma once
// A thin connection wrapper over the SQLite C interface. Every failure, of SQLite or of the wrapper's
// own checks, is thrown as CppSQLite3Exception; callers decide whether to catch and report it.
//
// Every value reaches SQLite through a bound parameter ("?" in the statement text): statements are
// fixed texts of this program, never formatted with outside input.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

// Code of the errors the wrapper finds itself (closed connection, missing result, bad index).
constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception {
public:
    CppSQLite3Exception(int errorCode, std::string_view detail);

    int ErrorCode() const { return m_errorCode; }
    // "<code name>[<code>]: <detail>", e.g. "SQLITE_ERROR[1]: no such table: Version".
    const std::string& ErrorMessage() const { return m_errorMessage; }

    // The primary result-code name for 0 to 25, 100 and 101, "CPPSQLITE_ERROR" for 1000,
    // "UNKNOWN_ERROR" for any other code.
    static const char* ErrorCodeAsString(int errorCode);

private:
    int m_errorCode;
    std::string m_errorMessage;
};

// One value bound to a "?" of a statement.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
using SqlParams = std::initializer_list<SqlValue>;

// The whole result of one query, held in memory. Field reads address the current row.
class CppSQLite3Table {
public:
    CppSQLite3Table() = default;
    CppSQLite3Table(int columns, std::vector<std::optional<std::string>> results);
    virtual ~CppSQLite3Table() = default;

    int NumFields() const;
    int RowCount() const;
    void SetRow(int row);
    // Null for an SQL NULL. A C string: it ends at the first NUL byte of the stored text.
    const char* FieldValue(int column) const;
    bool FieldIsNull(int column) const { return FieldValue(column) == nullptr; }
    // The decimal value of the field's text, up to the first character that is not part of a
    // number; 0 for NULL.
    std::int64_t GetInt64Field(int column) const;
    int GetIntField(int column) const { return static_cast<int>(GetInt64Field(column)); }
    // The whole stored text, NUL bytes included; "" for NULL.
    std::string GetStringField(int column) const;

private:
    const std::optional<std::string>& Field(int column) const;

    bool m_hasResults = false;
    int m_columns = 0;
    int m_rows = 0;
    int m_currentRow = 0;
    // Column names first, then the rows one after the other; nullopt is SQL NULL.
    std::vector<std::optional<std::string>> m_results;
};

// One connection. Not thread-safe by itself: the database objects serialise their use of it.
class CppSQLite3DB {
public:
    CppSQLite3DB() = default;
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    virtual ~CppSQLite3DB();

    // Opens or creates the file (UTF-8 path). An open connection is closed first, so its handle is
    // never used again. Applies the busy time-out.
    void Open(const std::string& utf8Path);
    // Nothing when closed; keeps the handle when SQLite refuses to close.
    void Close();
    bool IsOpen() const { return m_db != nullptr; }

    // Runs one statement with its parameters; returns the number of changed rows.
    int Execute(std::string_view sql, SqlParams params = {}) { return Execute(sql, std::span(params.begin(), params.size())); }
    int Execute(std::string_view sql, std::span<const SqlValue> params);
    // Runs one query with its parameters and returns all of its rows.
    CppSQLite3Table QueryTable(std::string_view sql, SqlParams params = {})
    {
        return QueryTable(sql, std::span(params.begin(), params.size()));
    }
    CppSQLite3Table QueryTable(std::string_view sql, std::span<const SqlValue> params);

    int BusyTimeoutMs() const { return m_busyTimeoutMs; }

private:
    struct Statement;
    Statement Prepare(std::string_view sql, std::span<const SqlValue> params);
    [[noreturn]] void ThrowLastError(int code) const;

    sqlite3* m_db = nullptr;
    int m_busyTimeoutMs = 60000;
};

/*
 * Wraps the SQLite C API. CppSQLite3DB owns one connection and turns every statement into a
 * prepared, parameter-bound one. It then either runs the statement to completion or copies its
 * rows as text into a CppSQLite3Table. Failures become CppSQLite3Exception, whose message joins a
 * code name, the code and SQLite's text. The table keeps the column names as its first row of
 * entries, and SetRow chooses the row the field getters read.
 */
#include "services/storage/CppSQLite3.h"

#include "platform/PrivateFile.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <utility>

CppSQLite3Exception::CppSQLite3Exception(int errorCode, std::string_view detail)
    : m_errorCode(errorCode)
{
    // Builds the message as name[code]: detail, so code 14 with detail d gives
    // SQLITE_CANTOPEN[14]: d.
    m_errorMessage = ErrorCodeAsString(errorCode);
    m_errorMessage += "[" + std::to_string(errorCode) + "]: ";
    m_errorMessage += detail;
}

const char* CppSQLite3Exception::ErrorCodeAsString(int errorCode)
{
    static const char* const kNames[] = {
        "SQLITE_OK",       "SQLITE_ERROR",    "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
        "SQLITE_BUSY",     "SQLITE_LOCKED",   "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
        "SQLITE_IOERR",    "SQLITE_CORRUPT",  "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN",
        "SQLITE_PROTOCOL", "SQLITE_EMPTY",    "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
        "SQLITE_MISMATCH", "SQLITE_MISUSE",   "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
        "SQLITE_RANGE",
    };
    // Codes 0 to 25 index the table directly; any other code, such as an extended result code,
    // falls through to the switch.
    if (errorCode >= 0 && errorCode < static_cast<int>(std::size(kNames)))
        return kNames[errorCode];
    switch (errorCode) {
    case 100:
        return "SQLITE_ROW";
    case 101:
        return "SQLITE_DONE";
    case CPPSQLITE_ERROR:
        return "CPPSQLITE_ERROR";
    default:
        return "UNKNOWN_ERROR";
    }
}

// --- CppSQLite3Table -------------------------------------------------------------------------------

CppSQLite3Table::CppSQLite3Table(int columns, std::vector<std::optional<std::string>> results)
    : m_hasResults(true)
    , m_columns(columns)
    , m_rows(columns > 0 ? static_cast<int>(results.size()) / columns - 1 : 0)
    , m_results(std::move(results))
{
}

// m_results holds the column names, then each row's fields in order, so the row count is entries
// over columns less that header row: 3 columns and 9 entries give 2 rows. The getters throw when
// the table holds no results.
int CppSQLite3Table::NumFields() const
{
    if (!m_hasResults)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Results pointer");
    return m_columns;
}

int CppSQLite3Table::RowCount() const
{
    if (!m_hasResults)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Results pointer");
    return m_rows;
}

void CppSQLite3Table::SetRow(int row)
{
    // With no rows, every index throws, since m_rows - 1 is -1.
    if (row < 0 || row > m_rows - 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid row index requested");
    m_currentRow = row;
}

const std::optional<std::string>& CppSQLite3Table::Field(int column) const
{
    if (!m_hasResults)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Null Results pointer");
    if (column < 0 || column > m_columns - 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid field index requested");
    // Skips the header row: row 1, column 2 of a 3-column table is entry (1 + 1) * 3 + 2 = 8.
    const size_t index = static_cast<size_t>((m_currentRow + 1) * m_columns + column);
    if (index >= m_results.size())
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Invalid row index requested");
    return m_results[index];
}

const char* CppSQLite3Table::FieldValue(int column) const
{
    const auto& field = Field(column);
    // SQL NULL comes back as nullptr rather than an empty string.
    return field ? field->c_str() : nullptr;
}

std::int64_t CppSQLite3Table::GetInt64Field(int column) const
{
    const char* text = FieldValue(column);
    if (text == nullptr)
        return 0;
    // Parses leading decimal digits; NULL or non-numeric text gives 0.
    return std::strtoll(text, nullptr, 10);
}

std::string CppSQLite3Table::GetStringField(int column) const
{
    // NULL and empty text both read as an empty string.
    return Field(column).value_or(std::string());
}

// --- CppSQLite3DB ----------------------------------------------------------------------------------

struct CppSQLite3DB::Statement {
    sqlite3_stmt* handle = nullptr;
    explicit Statement(sqlite3_stmt* statement) : handle(statement) {}
    Statement(Statement&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    // sqlite3_finalize accepts null, so an empty or moved-from wrapper finalizes nothing; moving
    // hands the handle over, so it is finalized once.
    ~Statement() { sqlite3_finalize(handle); }
};

CppSQLite3DB::~CppSQLite3DB()
{
    try {
        // A destructor that throws would end the program, so a refused close is swallowed here.
        Close();
    } catch (const CppSQLite3Exception&) {
        // Nothing can be done about a connection SQLite refuses to close at destruction.
    }
}

void CppSQLite3DB::Open(const std::string& utf8Path)
{
    // Closing first makes each Open replace the connection rather than add another one.
    Close();
    // The file holds the user's data: made (or kept) private before SQLite opens it. SQLite gives
    // its journal the database file's mode. Where this cannot be done, SQLite's open reports why.
    if (!utf8Path.empty() && utf8Path != ":memory:") {
        const int fd = platform::OpenPrivateFile(utf8Path, O_RDWR | O_CREAT | O_NOCTTY);
        if (fd >= 0)
            ::close(fd);
    }
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(utf8Path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        // The message is read before the handle is closed; a null handle means SQLite couldn't
        // allocate one.
        CppSQLite3Exception error(result, db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        throw error;
    }
    m_db = db;
    // Every new connection gets the same busy timeout, so a locked file is retried for that long
    // before an error.
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
}

void CppSQLite3DB::Close()
{
    if (m_db == nullptr)
        return;
    if (sqlite3_close(m_db) != SQLITE_OK)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Unable to close database");
    m_db = nullptr;
}

void CppSQLite3DB::ThrowLastError(int code) const
{
    throw CppSQLite3Exception(code, sqlite3_errmsg(m_db));
}

CppSQLite3DB::Statement CppSQLite3DB::Prepare(std::string_view sql, std::span<const SqlValue> params)
{
    // This is the not-open error the storage tests expect after a failed or missing Open.
    if (m_db == nullptr)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Database not open");
    sqlite3_stmt* handle = nullptr;
    const char* tail = nullptr;
    const int result = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &handle, &tail);
    if (result != SQLITE_OK)
        ThrowLastError(result);
    Statement statement(handle);
    // SQL holding only whitespace or comments prepares to a null handle.
    if (handle == nullptr)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Empty statement");
    // One statement per call: anything after it would otherwise be ignored without a word.
    for (const char* end = sql.data() + sql.size(); tail != nullptr && tail < end; ++tail) {
        if (!std::isspace(static_cast<unsigned char>(*tail)))
            throw CppSQLite3Exception(CPPSQLITE_ERROR, "More than one statement");
    }
    // The counts must match exactly: values(?,?,?,?,0) takes four values, and a missing or extra
    // value throws instead of binding NULL or being dropped.
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(handle))
        throw CppSQLite3Exception(CPPSQLITE_ERROR, "Wrong number of bound values");
    // SQLite numbers parameters from 1.
    int index = 1;
    for (const SqlValue& value : params) {
        int bound = SQLITE_OK;
        if (std::holds_alternative<std::nullptr_t>(value))
            bound = sqlite3_bind_null(handle, index);
        else if (const auto* number = std::get_if<std::int64_t>(&value))
            bound = sqlite3_bind_int64(handle, index, *number);
        else {
            const std::string& text = std::get<std::string>(value);
            // The byte length is passed, so embedded zero bytes are kept. SQLITE_TRANSIENT makes
            // SQLite copy the text before the call returns.
            bound = sqlite3_bind_text(handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        if (bound != SQLITE_OK)
            ThrowLastError(bound);
        ++index;
    }
    return statement;
}

int CppSQLite3DB::Execute(std::string_view sql, std::span<const SqlValue> params)
{
    Statement statement = Prepare(sql, params);
    int result;
    // Any rows the statement yields are stepped past and discarded.
    while ((result = sqlite3_step(statement.handle)) == SQLITE_ROW) {
    }
    if (result != SQLITE_DONE)
        ThrowLastError(sqlite3_errcode(m_db));
    // Returns the number of rows changed by the statement just run when it is an insert, update or
    // delete.
    return sqlite3_changes(m_db);
}

CppSQLite3Table CppSQLite3DB::QueryTable(std::string_view sql, std::span<const SqlValue> params)
{
    Statement statement = Prepare(sql, params);
    const int columns = sqlite3_column_count(statement.handle);
    std::vector<std::optional<std::string>> results;
    results.reserve(static_cast<size_t>(columns) * 2);
    for (int column = 0; column < columns; ++column) {
        const char* name = sqlite3_column_name(statement.handle, column);
        // The column names fill the first entries, the header row the table skips.
        results.emplace_back(name ? std::string(name) : std::string());
    }
    int result;
    while ((result = sqlite3_step(statement.handle)) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
            const unsigned char* text = sqlite3_column_text(statement.handle, column);
            if (text == nullptr) {
                // NULL is kept as nullopt, distinct from empty text.
                results.emplace_back(std::nullopt);
            } else {
                // sqlite3_column_bytes is read after sqlite3_column_text, so it gives the byte
                // length of that text.
                const int bytes = sqlite3_column_bytes(statement.handle, column);
                results.emplace_back(std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes)));
            }
        }
    }
    if (result != SQLITE_DONE)
        ThrowLastError(sqlite3_errcode(m_db));
    // A failing step throws before the table is built, so callers never get partial rows.
    return CppSQLite3Table(columns, std::move(results));
}

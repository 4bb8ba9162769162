#pragma once
// The chat-history database of the logged-in user ("<user name>msg.db"): every one-to-one message
// (im_msg_his) and, per contact, the latest exchange (im_recent). Nothing reads it back.
//
// Threads: the UI thread (messages sent, login), the XMPP receive thread (messages received); the
// object's lock serialises them. No operation throws: a failure is reported and the call returns
// false, so the receive thread and the login go on.
#include "services/storage/KDbBase.h"

#include <cstdint>

class CUSERCHATDB : public KDbBase {
public:
    CUSERCHATDB();

    // Opens the file, closing any file opened before; false after a reported error.
    bool Open(std::string path);
    bool CheckTables() override;
    bool Close();
    bool CreateTables();
    bool CreateImMsgHisTable();
    bool CreateImRecentTable();

    // Texts are UTF-8; time is in seconds since 1970-01-01 UTC, stored as 64 bits.
    bool InsertMessage(std::int64_t time, const std::string& content, const std::string& from, const std::string& to);
    // Replaces the contact's im_recent row. kind: 0 chat message, 1 contact request (not stored).
    bool UpsertRecent(std::int64_t time, int kind, const std::string& from, const std::string& to);

    static constexpr const char* kImMsgHisTableSql =
        "CREATE TABLE [im_msg_his] ([_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [content] NVARCHAR, [msg_from] "
        "NVARCHAR, [msg_to] NVARCHAR, [msg_time] INTEGER, [msg_type] INTEGER);";
    // A new file's im_recent has no content column.
    static constexpr const char* kImRecentNewTableSql =
        "CREATE TABLE [im_recent] ([_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  [msg_from] NVARCHAR, [msg_to] "
        "NVARCHAR, [msg_time] INTEGER, [msg_type] INTEGER);";
    // The table check recreates im_recent with a content column that nothing writes.
    static constexpr const char* kImRecentTableSql =
        "CREATE TABLE [im_recent] ([_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [content] NVARCHAR, [msg_from] "
        "NVARCHAR, [msg_to] NVARCHAR, [msg_time] INTEGER, [msg_type] INTEGER);";
};

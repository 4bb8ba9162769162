#pragma once
// The upload-queue database of one user ("<user id>upload.db"): unfinished uploads (UPLOADING) and
// finished ones (UPLOADEND), kept across restarts.
//
// Threads: the UI thread (page upload methods) and the upload workers; the object's lock serialises
// them. No operation throws: failures are reported and the operation returns.
#include "services/storage/KDbBase.h"
#include "services/storage/TUploadTask.h"

#include <vector>

class CUSERDB : public KDbBase {
public:
    static CUSERDB& Instance();
    CUSERDB();

    // Opens the file, closing any file opened before; false after a reported error.
    bool OpenFile(std::string path);
    bool CheckTables() override;
    void CreateTables();
    bool CreateUploadingTable();
    bool CreateUploadendTable();

    // Adds the task unless a row with its TYPE, RELATEID and UUID is already queued.
    void InsertUploading(const TUploadTask& task);
    void InsertUploadend(const TUploadTask& task);
    void ListUploading(std::vector<TUploadTask>& tasks);
    void ListUploadend(std::vector<TUploadTask>& tasks);
    // Remove the rows matching TYPE, RELATEID, UUID and CLIENTPATH.
    void DeleteUploading(const TUploadTask& task);
    void DeleteUploadend(const TUploadTask& task);
    void DeleteAllUploadend();
    void UpdateUploadingProgress(const TUploadTask& task, int progress, int lastSliceIndex);

    static constexpr const char* kUploadingTableSql =
        "CREATE TABLE [UPLOADING] ([_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [TYPE] NVARCHAR,  [RELATEID] "
        "INTEGER, [UUID] NVARCHAR, [CLIENTPATH] NVARCHAR, [SUBORDINATE] NVARCHAR, [UPLODTIME] TEXT, [PROCESS] "
        "INTEGER, [LASTUPLOADFILE] INTEGER);";
    static constexpr const char* kUploadendTableSql =
        "CREATE TABLE [UPLOADEND] ([_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [TYPE] NVARCHAR,  [RELATEID] "
        "INTEGER, [UUID] NVARCHAR, [CLIENTPATH] NVARCHAR, [SUBORDINATE] NVARCHAR, [UPLODTIME] TEXT, [PROCESS] "
        "INTEGER, [LASTUPLOADFILE] INTEGER);";

private:
    void List(const char* sql, std::vector<TUploadTask>& tasks, int site);
    void Run(const char* sql, std::initializer_list<SqlValue> params, int site, bool withPrefix = true);
};

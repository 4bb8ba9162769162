#pragma once
// A pending upload of a user, as the upload manager leaves it in "<user id>upload.db", so a test can
// show which slice folders the IM login's clean-up keeps.
#include "services/storage/CUSERDB.h"
#include "services/storage/StoragePaths.h"

#include <filesystem>
#include <string>

inline bool AddPendingUpload(const std::string& userId, const std::string& uuid)
{
    std::filesystem::create_directories(DatabaseFolder());
    CUSERDB database;
    if (!database.OpenFile(UploadDatabasePath(userId)->string()))
        return false;
    TUploadTask task;
    task.TYPE = "LS";
    task.RELATEID = 1;
    task.UUID = uuid;
    task.CLIENTPATH = "/x";
    database.InsertUploading(task);
    return true;
}

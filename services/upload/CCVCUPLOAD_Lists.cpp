// The upload lists for the pages: JSON objects {"data": [...]} written by jsoncpp's styled writer,
// "data" null when there is no upload.
#include "services/upload/CCVCUPLOAD.h"

#include <json/json.h>

namespace {

// Builds one page entry. The unfinished list also carries STATUS and TEMPO (as an int); the
// finished list leaves them out.
Json::Value Entry(const TUploadTask& task, bool unfinished)
{
    Json::Value entry(Json::objectValue);
    entry["CLIENTPATH"] = task.CLIENTPATH;
    entry["ID"] = task.RELATEID;
    entry["SUBORDINATE"] = task.SUBORDINATE;
    entry["TIME"] = task.UPLODTIME;
    entry["TYPE"] = task.TYPE;
    entry["UUID"] = task.UUID;
    if (unfinished) {
        entry["STATUS"] = task.STATUS;
        entry["TEMPO"] = static_cast<int>(task.TEMPO);
    }
    return entry;
}

std::string Write(const std::vector<TUploadTask>& tasks, bool unfinished)
{
    Json::Value root(Json::objectValue);
    // "data" starts as null, so an empty list writes null; the first append turns it into an
    // array.
    root["data"] = Json::Value(Json::nullValue);
    for (const TUploadTask& task : tasks)
        root["data"].append(Entry(task, unfinished));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The styled writer is deprecated in jsoncpp, so the warning is silenced just around this
    // declaration.
    Json::StyledWriter writer;
#pragma GCC diagnostic pop
    return writer.write(root);
}

// Builds a key that fills only the four values naming a task; the other fields keep their
// defaults.
TUploadTask Key(const std::string& type, int relateId, const std::string& uuid, const std::string& clientPath)
{
    TUploadTask key;
    key.TYPE = type;
    key.RELATEID = relateId;
    key.UUID = uuid;
    key.CLIENTPATH = clientPath;
    return key;
}

} // namespace

std::string CCVCUPLOAD::GetUploadTaskJson(int userId)
{
    // Opens the user's database before LoadTasksOnce, so that user's unfinished rows are in the
    // list before the copy is taken.
    Database(userId);
    LoadTasksOnce(userId);
    return Write(ListedTasks(userId), true);
}

std::string CCVCUPLOAD::GetCompleteTaskJson(int userId)
{
    std::vector<TUploadTask> rows;
    // Without a database the rows stay empty and the page gets "data": null.
    if (auto database = Database(userId))
        database->ListUploadend(rows);
    return Write(rows, false);
}

void CCVCUPLOAD::DeleteCompleteTask(int userId, const std::string& type, int relateId, const std::string& uuid,
                                    const std::string& clientPath)
{
    if (auto database = Database(userId))
        database->DeleteUploadend(Key(type, relateId, uuid, clientPath));
}

void CCVCUPLOAD::DeleteAllCompleteTasks(int userId)
{
    if (auto database = Database(userId))
        database->DeleteAllUploadend();
}

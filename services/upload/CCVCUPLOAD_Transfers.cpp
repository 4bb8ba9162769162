// The transfers of the upload manager: a whole file, one slice, a slice folder, and the follow-up
// calls. All run on the pool worker that runs the task.
#include "services/upload/CCVCUPLOAD.h"

#include "services/http/ApiHost.h"
#include "services/http/myCInternet.h"
#include "services/upload/RecorderOutput.h"
#include "services/upload/TFileSplitter.h"
#include "services/upload/UploadWire.h"

#include "runtime/Log.h"
#include "platform/TextConvert.h"
#include "runtime/StringUtil.h"

#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr const char* kTag = "upload";

// Opens a file to send: a regular file beneath the recording folders (see OpenRecording); -1 for
// anything else (missing, a folder, a FIFO or device, a link, a file elsewhere).
int OpenUploadFile(const std::string& path, std::uint64_t& size)
{
    // The size comes from fstat on the descriptor already opened, so it describes the file that is
    // actually sent.
    const int fd = OpenRecording(path);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

void LogRefusedPath(const TUploadTask& task)
{
    LOG_ERROR(kTag, "upload %s refused: %s is not a regular file beneath the recording folders", task.UUID.c_str(),
              task.CLIENTPATH.c_str());
}

upload::MultipartFields FieldsOf(const TUploadTask& task, const std::string& path)
{
    return {task.TYPE, task.RELATEID, task.UUID, path};
}

// A whole-file upload takes any 2xx as success; UploadSlice demands exactly 200.
bool IsSuccessStatus(long status) { return status >= 200 && status <= 299; }

// A status of 0 (no reply status) is logged as 500.
std::string StatusText(long status) { return std::to_string(status != 0 ? status : 500); }

// Posts to the path built from type, relate id and uuid. It succeeds only when the request worked
// and "SUCCESS" appears anywhere in the body.
bool CallFollowUp(upload::FollowUp call, const TUploadTask& key)
{
    const ApiEndpoint endpoint = GetApiEndpoint();
    std::string body;
    const bool ok = myCInternet::SendRequestRead(body, true, endpoint.port, nullptr, 0, endpoint.host, "", "POST",
                                                 upload::FollowUpPath(call, key.TYPE, key.RELATEID, key.UUID));
    return ok && body.find("SUCCESS") != std::string::npos;
}

} // namespace

bool CCVCUPLOAD::ReportUploadSuccess(const TUploadTask& key) { return CallFollowUp(upload::FollowUp::Success, key); }
bool CCVCUPLOAD::ReportUploadFailed(const TUploadTask& key) { return CallFollowUp(upload::FollowUp::Failed, key); }
bool CCVCUPLOAD::ReportUploadCancel(const TUploadTask& key) { return CallFollowUp(upload::FollowUp::Cancel, key); }

bool CCVCUPLOAD::UploadFile(const UploadJob& job)
{
    const TUploadTask& task = job.task;
    std::uint64_t size = 0;
    const int fd = OpenUploadFile(task.CLIENTPATH, size);
    if (fd < 0) {
        LogRefusedPath(task);
        // Status 4 for a refused path; Fail keeps status 2 when the job was already stopped.
        Fail(job, 4);
        return false;
    }
    const upload::MultipartFields fields = FieldsOf(task, task.CLIENTPATH);
    if (upload::CheckFields(fields) != upload::FieldProblem::None) {
        ::close(fd);
        LOG_ERROR(kTag, "upload %s refused: a field holds a line break or is too long", task.UUID.c_str());
        Fail(job, 4);
        return false;
    }
    FileProgress progress(*this, job);
    // Percent is sent*100/total, e.g. 512 of 2048 bytes gives 25. With the test hook set, the hook
    // gets each percent in place of FileProgress.
    const auto onPiece = [&](std::uint64_t sent, std::uint64_t total) {
        if (m_pieceProgress)
            m_pieceProgress(job, static_cast<int>(sent * 100 / total));
        else
            progress.OnPiece(sent, total);
    };
    const upload::TransferResult result =
        upload::PostMultipart(GetApiEndpoint(), upload::kUploadPath, fields, fd, size, onPiece, job.cancel);
    ::close(fd);
    // Runs after the descriptor is closed, on every outcome, including cancel and failure.
    progress.Flush(); // the row holds the last percent whatever the outcome

    switch (result.outcome) {
    // A cancelled transfer returns without Fail, so the stopper's status 2 stays.
    case upload::TransferOutcome::Cancelled:
        return false;
    // Connection failure gives status 3 and reports the error code to the windows; a write or read
    // failure gives status 4.
    case upload::TransferOutcome::ConnectFailed:
        m_windows.Report(FormatString("err:%d", result.error));
        Fail(job, 3);
        return false;
    case upload::TransferOutcome::WriteFailed:
    case upload::TransferOutcome::ReadFailed:
        Fail(job, 4);
        return false;
    case upload::TransferOutcome::Answered:
        break;
    }
    // An answer counts only when it is 2xx and its body is accepted; otherwise status 4.
    if (!IsSuccessStatus(result.status) || !upload::IsUploadAccepted(result.body)) {
        LOG_WARN(kTag, "upload %s refused: status %ld", task.UUID.c_str(), result.status);
        Fail(job, 4);
        return false;
    }
    // The task moves only after the server confirms. The finished row is inserted before the
    // UPLOADING row is deleted, so an interruption between them leaves the task recorded rather
    // than lost.
    if (ReportUploadSuccess(task)) {
        job.database->InsertUploadend(task); // the queue time stays the finished row's time
        job.database->DeleteUploading(task);
        RemoveTask(task);
    } else {
        // Status 4 when the success report fails, yet true is returned because the file itself was
        // accepted.
        Fail(job, 4);
    }
    return true;
}

bool CCVCUPLOAD::UploadSlice(const UploadJob& job, const std::string& slicePath)
{
    std::uint64_t size = 0;
    // Slices pass the same beneath-the-folders check; they lie under the recorder output folder.
    const int fd = OpenUploadFile(slicePath, size);
    if (fd < 0) {
        Fail(job, 4);
        WriteLogText("上传文件: " + platform::VisibleText(slicePath) + " 失败 返回码: 500");
        return false;
    }
    const upload::MultipartFields fields = FieldsOf(job.task, slicePath);
    if (upload::CheckFields(fields) != upload::FieldProblem::None) {
        ::close(fd);
        Fail(job, 4);
        return false;
    }
    // No piece callback: progress is updated once per slice by UploadDirectory.
    const upload::TransferResult result =
        upload::PostMultipart(GetApiEndpoint(), upload::kSlicePath, fields, fd, size, {}, job.cancel);
    ::close(fd);

    switch (result.outcome) {
    case upload::TransferOutcome::Cancelled:
        return false;
    case upload::TransferOutcome::ConnectFailed:
        m_windows.Report(FormatString("err:%d", result.error));
        Fail(job, 3);
        return false;
    case upload::TransferOutcome::WriteFailed:
    case upload::TransferOutcome::ReadFailed:
        Fail(job, 4);
        WriteLogText("上传文件: " + platform::VisibleText(slicePath) + " 失败 返回码: " + StatusText(result.status));
        return false;
    case upload::TransferOutcome::Answered:
        break;
    }
    // Any status other than 200, even another 2xx, fails the slice.
    if (result.status != 200) {
        Fail(job, 4);
        WriteLogText("上传文件: " + platform::VisibleText(slicePath) + " 失败 返回码: " + StatusText(result.status));
        return false;
    }
    if (!upload::IsUploadAccepted(result.body)) {
        Fail(job, 4);
        WriteLogText("上传文件: " + platform::VisibleText(slicePath) + " 切片文件上传失败");
        return false;
    }
    return true;
}

bool CCVCUPLOAD::PrepareSlices(const UploadJob& job, std::string& sliceFolder)
{
    const TUploadTask& task = job.task;
    // The UUID becomes a folder name, so it must be a plain name that cannot leave the output
    // folder.
    if (!IsPlainUploadName(task.UUID)) {
        LOG_ERROR(kTag, "refused an upload whose id is not a plain name");
        Fail(job, 4);
        return false;
    }
    const std::string output = GetRecorderOutputDir();
    platform::MakePrivateFolder(output);
    sliceFolder = output + "/" + task.UUID;
    // An existing slice folder is reused on a resume; only a complete cut is ever renamed to this
    // name.
    if (IsDirectory(sliceFolder))
        return true;

    // Cut into a working folder that becomes the slice folder only when complete, so an interrupted
    // cut is never taken for a full set of slices.
    const std::string cutting = sliceFolder + ".cutting";
    // Clears any working folder left by an earlier interrupted cut.
    DeleteDirectoryTree(cutting);
    const int source = OpenRecording(task.CLIENTPATH);
    if (source < 0)
        LogRefusedPath(task);
    // The cut succeeds only if the source opened, the working folder was made, the split worked
    // and the rename worked.
    bool cut = source >= 0 && platform::MakePrivateFolder(cutting);
    if (cut) {
        TFileSplitter splitter;
        splitter.folder = cutting + "/";
        cut = splitter.SplitOpenFile(source, task.CLIENTPATH) && std::rename(cutting.c_str(), sliceFolder.c_str()) == 0;
    }
    if (source >= 0)
        ::close(source);
    if (cut)
        return true;
    DeleteDirectoryTree(cutting);
    Fail(job, 4);
    WriteLogText("切文件失败:" + platform::VisibleText(task.CLIENTPATH));
    // Waits cutFailureDelay first; if the task is cancelled meanwhile, no failure is reported.
    if (!job.WaitCancelled(m_timings.cutFailureDelay))
        ReportUploadFailed(task);
    return false;
}

void CCVCUPLOAD::UploadDirectory(const UploadJob& job, int startSlice)
{
    std::string folder;
    if (!PrepareSlices(job, folder))
        return;
    const std::vector<std::string> slices = ListSlices(folder);
    if (slices.empty()) {
        Fail(job, 4);
        m_windows.Report("读取文件不存在,目录存在");
        return;
    }
    const int count = static_cast<int>(slices.size());
    // startSlice equal to count is allowed: the loop then sends nothing and only the success
    // report is made.
    if (startSlice < 0 || startSlice > count) {
        // The resume point lies past the slices: the folder changed since. Keep it and fail.
        LOG_ERROR(kTag, "upload %s: resume point %d but %d slices", job.task.UUID.c_str(), startSlice, count);
        Fail(job, 4);
        return;
    }
    for (int i = startSlice; i < count; ++i) {
        if (job.Cancelled())
            return;
        if (!UploadSlice(job, folder + "/" + slices[static_cast<std::size_t>(i)])) {
            Fail(job, 4);
            return;
        }
        // Computed in long long; slice index 2 of 8 gives 3*100/8 = 37, and the last slice always
        // gives 100.
        const int percent = static_cast<int>((static_cast<long long>(i) + 1) * 100 / count);
        UpdateProgress(job, percent, i);
    }
    // Every slice is stored as sent; on a resume after a failed report that is already so before the
    // loop, and only the report is made again.
    if (!ReportUploadSuccess(job.task)) {
        Fail(job, 4);
        return;
    }
    // The slice folder is deleted only after the task is moved to finished; every failure path
    // keeps it for a resume.
    MoveToFinished(job);
    DeleteDirectoryTree(folder);
}

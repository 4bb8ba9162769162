#pragma once
// mlib::MxAsyncFileWin: a file with overlapped reads and writes. A request runs on a worker
// thread; its completion is queued to the issuing thread (platform/CompletionQueue.h) and runs
// there only, inside an alertable wait, where it calls the read or write callback. Read and Write
// wait alertably until their own request has completed.
//
// Copies share the open file (it is closed when the last copy closes); each copy has its own
// position, callbacks and requests, and completions of a copy's requests go to that copy.
#include <memory>
#include <vector>

#include "mlib/MxException.h"
#include "mlib/MxExport.h"
#include "mlib/MxFile.h"

namespace mlib {

class MxAsyncFileWin;

enum class IoEvent : int { Read = 1, Write = 2 };

// Called with the file, the bytes transferred and an exception whose code is the request's errno
// value (0 on success).
using IoCallback = void (*)(MxAsyncFileWin& file, unsigned int bytes, MxException& error);

class MLIB_API MxAsyncFileWin : public MxFile {
public:
    // The request record; the completion routine finds the owner and kind from its address.
    struct IoRequest {
        unsigned int offset = 0;
        MxAsyncFileWin* owner = nullptr;
        int kind = 0;  // IoEvent while in flight, else 0
    };

    MxAsyncFileWin();
    MxAsyncFileWin(const MxAsyncFileWin& other);
    MxAsyncFileWin& operator=(const MxAsyncFileWin& other);
    ~MxAsyncFileWin() override;

    bool Open(const String& path, int mode) override;
    void SetCallBackRead(IoCallback callback) { m_readCallback = callback; }
    void SetCallBackWrite(IoCallback callback) { m_writeCallback = callback; }
    using MxFile::Write;
    // Reads from the position to the end into a block sized for the whole file; the Byte's length
    // and the result are the bytes the completed request transferred.
    unsigned int Read(Byte& data) override;
    // 1 when the request completed and its callback step ran, 0 otherwise (not a byte count).
    unsigned int Read(void* buffer, unsigned int count) override;
    unsigned int Write(const void* buffer, unsigned int count) override;
    bool SeekToBegin() override;
    bool SeekToEnd() override;
    bool Seek(unsigned int offset) override;
    unsigned int GetLength() override;
    // Lets this object's writes in flight complete, then flushes the file to its device.
    bool Flush() override;
    // Cancels this thread's requests on the file that have not started yet; they complete with
    // ECANCELED.
    virtual void CancelIo();
    void Close() override;

    bool IsOpen() const { return m_handle != nullptr; }

protected:
    void cancelIo();
    void close(bool wait);
    virtual void onIoCompletion(IoEvent kind, unsigned int error, unsigned int bytes);
    static void fileIOCompletionRoutine(unsigned int error, unsigned int bytes, IoRequest* request);

private:
    struct Handle;
    struct Job;

    bool submit(IoRequest& request, IoEvent kind, void* target, const void* source, unsigned int count);
    void waitFor(const IoRequest& request);
    void completed(const std::shared_ptr<Job>& job);
    bool inFlight() const { return m_readRequest.kind != 0 || m_writeRequest.kind != 0; }

    std::shared_ptr<Handle> m_handle;
    IoRequest m_readRequest;
    IoRequest m_writeRequest;
    IoCallback m_readCallback = nullptr;
    IoCallback m_writeCallback = nullptr;
    unsigned int m_readBytes = 0;  // transferred by the last completed read
    std::shared_ptr<MxAsyncFileWin*> m_self;  // cleared on destruction; completions check it
    std::vector<std::shared_ptr<Job>> m_jobs;  // requests not yet completed
};

class MLIB_API MxAsyncFile : public MxAsyncFileWin {
public:
    MxAsyncFile() = default;
    // A copy starts closed; assignment changes nothing.
    MxAsyncFile(const MxAsyncFile&) : MxAsyncFileWin() {}
    MxAsyncFile& operator=(const MxAsyncFile&) { return *this; }
    ~MxAsyncFile() override = default;
};

}  // namespace mlib

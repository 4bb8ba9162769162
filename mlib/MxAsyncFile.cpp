/*
 * Performs file reads and writes on detached worker threads and delivers each result back on the
 * thread that asked for it. Read or Write calls submit, which copies the position and the data
 * into a Job and starts a worker. The worker posts the finished Job to the issuer's completion
 * queue, and waitFor runs alertable waits until completed copies read bytes into the caller's
 * buffer and fileIOCompletionRoutine reaches onIoCompletion, which clears the request and runs the
 * callback. Copies share the descriptor through Handle, and m_self lets queued completions and
 * waits notice a destroyed object.
 */
#include "mlib/MxAsyncFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/CompletionQueue.h"

namespace mlib {

// An open descriptor shared by copies; closed with the last of them.
struct MxAsyncFileWin::Handle {
    explicit Handle(int descriptor) : fd(descriptor) {}
    ~Handle() { ::close(fd); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    const int fd;
};

// One request. The worker reads into or writes from its own buffer, so an abandoned request never
// touches the caller's memory; the caller's buffer is filled by the completion, on its thread.
struct MxAsyncFileWin::Job {
    std::shared_ptr<Handle> handle;
    IoRequest* request = nullptr;
    IoEvent kind = IoEvent::Read;
    unsigned int offset = 0;
    std::vector<unsigned char> data;
    void* target = nullptr;
    std::thread::id issuer;
    // Set by cancelIo on the issuing thread and read by the worker, hence atomic; it only has an
    // effect if it is set before Run starts.
    std::atomic<bool> cancelled{false};
    bool abandoned = false;  // issuing thread only
    int error = 0;
    unsigned int bytes = 0;

    // Transfers the whole buffer at offset, looping over short transfers. For example, reading 100
    // bytes at offset 4 of a 10-byte file gets 6 bytes, then 0, so bytes is 6 and error is 0. A
    // job cancelled before it starts transfers nothing and reports ECANCELED.
    void Run() {
        if (cancelled) {
            error = ECANCELED;
            return;
        }
        std::size_t done = 0;
        while (done < data.size()) {
            const off_t at = static_cast<off_t>(offset) + static_cast<off_t>(done);
            const ssize_t n = kind == IoEvent::Read
                                  ? ::pread(handle->fd, data.data() + done, data.size() - done, at)
                                  : ::pwrite(handle->fd, data.data() + done, data.size() - done, at);
            // An interrupted call transferred nothing and is retried.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0) break;  // end of file
            done += static_cast<std::size_t>(n);
        }
        bytes = static_cast<unsigned int>(done);
    }
};

// m_self is a shared pointer to a pointer to this object. Workers and waits hold only weak
// references, and the destructor nulls the pointee, so both can tell when the object is gone. Both
// requests name this object so the completion routine can find it.
MxAsyncFileWin::MxAsyncFileWin() : m_self(std::make_shared<MxAsyncFileWin*>(this)) {
    m_readRequest.owner = this;
    m_writeRequest.owner = this;
}

// Starts from a fresh default object, so the copy gets its own m_self and requests, then shares
// the other object's file through assignment.
MxAsyncFileWin::MxAsyncFileWin(const MxAsyncFileWin& other) : MxAsyncFileWin() { *this = other; }

MxAsyncFileWin& MxAsyncFileWin::operator=(const MxAsyncFileWin& other) {
    if (this == &other) return *this;
    // Waits out this object's own requests and drops its file before sharing the other's
    // descriptor; requests and jobs are never copied.
    close(true);
    m_handle = other.m_handle;
    m_position = other.m_position;
    m_mode = other.m_mode;
    m_path = other.m_path;
    if (other.m_path.IsNull()) m_path.ReleaseBuffer();
    m_readCallback = other.m_readCallback;
    m_writeCallback = other.m_writeCallback;
    return *this;
}

MxAsyncFileWin::~MxAsyncFileWin() {
    // Does not wait: pending jobs are abandoned, and nulling m_self makes any completion still
    // queued do nothing.
    close(false);
    *m_self = nullptr;
}

bool MxAsyncFileWin::Open(const String& path, int mode) {
    // Indexed by mode 0 to 4: read only, write only, read-write, create-or-truncate read-write,
    // and create read-write. The 0644 permissions apply only when a file is created.
    static const int kFlags[kModeCount] = {O_RDONLY, O_WRONLY, O_RDWR, O_RDWR | O_CREAT | O_TRUNC,
                                           O_RDWR | O_CREAT};
    if (path.IsEmpty() || mode < 0 || mode >= kModeCount) return false;
    const String target(path);  // path may be this file's own, which close frees
    // The old file is closed before the open, so a failed open leaves this object closed and
    // returns false.
    close(true);
    const int fd = ::open(target.toAnsi(), kFlags[mode] | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    m_handle = std::make_shared<Handle>(fd);
    m_mode = mode;
    m_path = target;
    return true;
}

bool MxAsyncFileWin::submit(IoRequest& request, IoEvent kind, void* target, const void* source,
                            unsigned int count) {
    // The Job holds its own share of the descriptor and a private copy of the data, so the file
    // stays open and the bytes stay valid while the worker runs, even after close.
    auto job = std::make_shared<Job>();
    job->handle = m_handle;
    job->request = &request;
    job->kind = kind;
    job->offset = m_position;
    job->target = target;
    job->issuer = std::this_thread::get_id();
    if (source) {
        const auto* bytes = static_cast<const unsigned char*>(source);
        job->data.assign(bytes, bytes + count);
    } else {
        job->data.resize(count);
    }
    // Setting kind marks the request as in flight; Read and Write refuse a second request of the
    // same kind until onIoCompletion resets it to 0.
    request.offset = m_position;
    request.kind = static_cast<int>(kind);

    // The completion goes to the queue of the calling thread, which must wait alertably on it for
    // the request to finish.
    std::shared_ptr<platform::CompletionQueue> queue = platform::CompletionQueue::Current();
    std::weak_ptr<MxAsyncFileWin*> self = m_self;
    try {
        m_jobs.push_back(job);
        std::thread([job, queue, self] {
            job->Run();
            job->handle.reset();  // the file closes with its last owner, not with this thread
            queue->Post([job, self] {
                const std::shared_ptr<MxAsyncFileWin*> owner = self.lock();
                // Runs on the issuing thread, and is dropped when the object has been destroyed or
                // close marked the job abandoned.
                if (owner && *owner && !job->abandoned) (*owner)->completed(job);
            });
        }).detach();
    } catch (const std::system_error&) {
        std::erase(m_jobs, job);
        request.kind = 0;
        errno = EAGAIN;
        return false;
    }
    return true;
}

// Issuing thread, inside an alertable wait.
void MxAsyncFileWin::completed(const std::shared_ptr<Job>& job) {
    std::erase(m_jobs, job);
    if (job->kind == IoEvent::Read) {
        // Only a read copies into the caller's buffer, and only the bytes actually transferred,
        // here on the issuing thread.
        if (job->bytes > 0) std::memcpy(job->target, job->data.data(), job->bytes);
        m_readBytes = job->bytes;
    }
    fileIOCompletionRoutine(static_cast<unsigned int>(job->error), job->bytes, job->request);
}

void MxAsyncFileWin::waitFor(const IoRequest& request) {
    std::weak_ptr<MxAsyncFileWin*> self = m_self;
    // A callback run by this wait may destroy the object; stop looking at it then.
    auto done = [&] {
        const auto alive = self.lock();
        // The object is checked before request, which may belong to it, is read.
        return !alive || !*alive || request.kind == 0;
    };
    while (!done()) platform::CompletionQueue::WaitAlertable(nullptr, std::nullopt);
}

unsigned int MxAsyncFileWin::Read(void* buffer, unsigned int count) {
    if (!m_handle || !buffer || count == 0 || m_readRequest.kind != 0) return 0;
    if (!submit(m_readRequest, IoEvent::Read, buffer, nullptr, count)) return 0;
    waitFor(m_readRequest);
    // Returns 1 once the request has completed, whatever its error; the byte count reaches the
    // callback and m_readBytes.
    return 1;
}

unsigned int MxAsyncFileWin::Read(Byte& data) {
    data.Clear();
    // Sizes the block for the whole file even though the read starts at the current position: at
    // position 4 of a 10-byte file the block holds 10 bytes and the result is 6.
    const unsigned int length = GetLength();
    if (length == 0) return 0;
    data.AllocBuffer(static_cast<int>(length));
    m_readBytes = 0;
    if (Read(data.GetData(), length) != 1) return 0;
    data.SetLength(static_cast<int>(m_readBytes));
    return m_readBytes;
}

unsigned int MxAsyncFileWin::Write(const void* buffer, unsigned int count) {
    if (!m_handle || !buffer || count == 0 || m_writeRequest.kind != 0) return 0;
    if (!submit(m_writeRequest, IoEvent::Write, nullptr, buffer, count)) return 0;
    waitFor(m_writeRequest);
    return 1;
}

bool MxAsyncFileWin::SeekToBegin() {
    m_position = 0;
    return true;
}

bool MxAsyncFileWin::SeekToEnd() {
    m_position = GetLength();
    return true;
}

bool MxAsyncFileWin::Seek(unsigned int offset) {
    // The position may equal the length but not pass it.
    if (!m_handle || offset > GetLength()) return false;
    m_position = offset;
    return true;
}

unsigned int MxAsyncFileWin::GetLength() {
    struct stat status {};
    if (!m_handle || ::fstat(m_handle->fd, &status) != 0) return 0;
    return static_cast<unsigned int>(status.st_size);  // the low 32 bits
}

bool MxAsyncFileWin::Flush() {
    if (!m_handle) return false;
    waitFor(m_writeRequest);
    // The handle is checked again, since a callback run during the wait may have closed the file.
    return m_handle && ::fsync(m_handle->fd) == 0;
}

void MxAsyncFileWin::CancelIo() { cancelIo(); }

void MxAsyncFileWin::cancelIo() {
    const std::thread::id me = std::this_thread::get_id();
    // Only jobs issued from this thread are marked, and a job that is already running finishes its
    // transfer.
    for (const auto& job : m_jobs)
        if (job->issuer == me) job->cancelled = true;
}

void MxAsyncFileWin::Close() { close(true); }

void MxAsyncFileWin::close(bool wait) {
    if (m_handle) {
        if (wait) {
            waitFor(m_readRequest);
            waitFor(m_writeRequest);
        }
        cancelIo();
        for (const auto& job : m_jobs) job->abandoned = true;  // their completions are dropped
        m_jobs.clear();
        // Releases only this object's share; the descriptor closes once every copy and every
        // unfinished job has let go of it.
        m_handle.reset();
    }
    // The requests and state are reset even when no file was open, so the object accepts new
    // requests after a later Open.
    m_readRequest.kind = 0;
    m_writeRequest.kind = 0;
    m_readCallback = nullptr;
    m_writeCallback = nullptr;
    m_mode = 0;
    m_path.ReleaseBuffer();
    m_position = 0;
}

void MxAsyncFileWin::onIoCompletion(IoEvent kind, unsigned int error, unsigned int bytes) {
    IoCallback callback = nullptr;
    if (kind == IoEvent::Read) {
        // The request is cleared before the callback, so waitFor ends and the callback may start
        // another request of the same kind.
        m_readRequest.kind = 0;
        callback = m_readCallback;
    } else if (kind == IoEvent::Write) {
        m_writeRequest.kind = 0;
        callback = m_writeCallback;
    } else {
        return;
    }
    if (callback) {
        // The thread's last error is the request's, so GetCode of a successful request is 0.
        errno = static_cast<int>(error);
        MxException exception(static_cast<int>(error));
        callback(*this, bytes, exception);
    }
}

void MxAsyncFileWin::fileIOCompletionRoutine(unsigned int error, unsigned int bytes, IoRequest* request) {
    // Ignores a request with no owner, or one that is not currently in flight as a read or write.
    if (!request || !request->owner) return;
    if (request->kind != static_cast<int>(IoEvent::Read) && request->kind != static_cast<int>(IoEvent::Write))
        return;
    request->owner->onIoCompletion(static_cast<IoEvent>(request->kind), error, bytes);
}

}  // namespace mlib

#include "platform/CrashHandler.h"

#include "platform/PrivateFile.h"
#include "platform/ProgramFolder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {

namespace {

struct CrashSignal {
    int number;
    const char* name;
};
constexpr CrashSignal kCrashSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"},
};
constexpr char kDumpName[] = "crash.dmp";
constexpr int kMaxFrames = 64;

// Set once at installation, read by the handler.
char s_dumpPath[4096];
std::atomic<bool> s_installed { false };
std::once_flag s_installOnce;
// The kernel id of the thread writing the dump; 0 while none crashed.
std::atomic<long> s_crashingThread { 0 };

// Text output without allocation or stdio: everything here is safe in a signal handler.
class DumpWriter {
public:
    explicit DumpWriter(int fd) : m_fd(fd) {}
    ~DumpWriter() { Flush(); }

    DumpWriter& Text(const char* text)
    {
        for (; *text; ++text)
            Put(*text);
        return *this;
    }
    DumpWriter& Decimal(long long value)
    {
        char digits[24];
        int count = 0;
        unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (value < 0)
            Put('-');
        while (count)
            Put(digits[--count]);
        return *this;
    }
    DumpWriter& Hex(std::uintptr_t value)
    {
        Text("0x");
        char digits[2 * sizeof(value)];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 0xf];
            value >>= 4;
        } while (value);
        while (count)
            Put(digits[--count]);
        return *this;
    }
    void Flush()
    {
        // A failed write is not reported: nothing in a dying process could tell anyone.
        platform::WriteAll(m_fd, m_buffer, m_used);
        m_used = 0;
    }

private:
    void Put(char c)
    {
        if (m_used == sizeof(m_buffer))
            Flush();
        m_buffer[m_used++] = c;
    }

    int m_fd;
    char m_buffer[512];
    std::size_t m_used = 0;
};

// Appends a small file of the kernel's (/proc) to the dump.
void CopyFile(const char* path, int out)
{
    int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        platform::WriteAll(out, buffer, static_cast<std::size_t>(got));
    }
    ::close(in);
}

std::uintptr_t InstructionPointer(void* context)
{
    if (!context)
        return 0;
    const auto* user = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(user->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(user->uc_mcontext.pc);
#else
    (void)user;
    return 0;
#endif
}

void WriteDump(int fd, int signal, const siginfo_t* info, void* context, long thread)
{
    const char* name = "unknown";
    for (const CrashSignal& known : kCrashSignals)
        if (known.number == signal)
            name = known.name;
    {
        DumpWriter out(fd);
        out.Text("crash dump\nsignal ").Decimal(signal).Text(" ").Text(name);
        out.Text("\ncode ").Decimal(info ? info->si_code : 0);
        out.Text("\nfault address ").Hex(info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0);
        out.Text("\ninstruction pointer ").Hex(InstructionPointer(context));
        // A code of zero or below: sent by a process (kill, tgkill, sigqueue), not by a fault.
        if (info && info->si_code <= 0)
            out.Text("\nsent by process ").Decimal(info->si_pid);
        out.Text("\nprocess ").Decimal(::getpid());
        out.Text("\nthread ").Decimal(thread).Text(" ");
    }
    CopyFile("/proc/thread-self/comm", fd); // the thread's name, with its newline
    DumpWriter(fd).Text("backtrace:\n");
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    DumpWriter(fd).Text("mappings:\n");
    CopyFile("/proc/self/maps", fd);
}

void WriteCrashDump(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const long thread = ::syscall(SYS_gettid);
    long expected = 0;
    if (!s_crashingThread.compare_exchange_strong(expected, thread)) {
        // Another thread is writing the dump and ends the process when done.
        for (;;)
            ::pause();
    }
    if (s_dumpPath[0]) {
        ::unlink(s_dumpPath);
        const int fd = ::open(s_dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            WriteDump(fd, signal, info, context, thread);
            ::close(fd);
        }
    }
    // As if we had never been here: the default action, for this signal raised again. It is blocked
    // while the handler runs and so arrives on return (a fault would recur there anyway).
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    ::sigaction(signal, &defaults, nullptr);
    ::syscall(SYS_tgkill, ::getpid(), thread, signal);
    errno = savedErrno;
}

} // namespace

void InstallCrashHandler()
{
    std::call_once(s_installOnce, [] {
        const std::string path = GetProgramFolder() + kDumpName;
        if (path.size() < sizeof(s_dumpPath))
            std::memcpy(s_dumpPath, path.c_str(), path.size() + 1);
        // The first backtrace loads the unwinder (which allocates); the handler's must not.
        void* frames[4];
        ::backtrace(frames, 4);
        struct sigaction action {};
        action.sa_sigaction = WriteCrashDump;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (const CrashSignal& crash : kCrashSignals)
            sigaddset(&action.sa_mask, crash.number);
        for (const CrashSignal& crash : kCrashSignals)
            ::sigaction(crash.number, &action, nullptr);
        s_installed.store(true);
    });
    // The installing thread keeps its stack for the process's life.
    static thread_local ThreadCrashStack t_stack;
}

bool CrashHandlerInstalled() { return s_installed.load(); }

ThreadCrashStack::ThreadCrashStack()
{
    stack_t current {};
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const long minimum = ::sysconf(_SC_MINSIGSTKSZ);
    std::size_t size = std::max<std::size_t>(64 * 1024, minimum > 0 ? 4 * static_cast<std::size_t>(minimum) : 0);
    size = (size + page - 1) / page * page;
    // One inaccessible page below the stack: a handler that overflows it faults instead of writing
    // over whatever lies beneath.
    void* mapping = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    ::mprotect(mapping, page, PROT_NONE);
    stack_t stack {};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(mapping, size + page);
        return;
    }
    m_mapping = mapping;
    m_mappingSize = size + page;
}

ThreadCrashStack::~ThreadCrashStack()
{
    if (!m_mapping)
        return;
    stack_t current {};
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(m_mapping) + page) {
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }
    ::munmap(m_mapping, m_mappingSize);
}

} // namespace platform

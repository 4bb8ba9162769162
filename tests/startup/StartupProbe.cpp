// A program that runs the start-up services as a separate process, for the tests beside it. Each
// argument is one step, run in order:
//   lock             takes the instance lock; prints "lock created|already held|unavailable"
//   check            the single-instance check for "Kelvaro-Melno"; prints "single-instance true|false"
//   update           starts the updater; prints "updater started|not started"
//   crash-handler    installs the crash handler
//   null-main        writes through a null pointer on the main thread
//   null-worker      the same on a platform::Thread worker
//   overflow-worker  overflows a platform::Thread worker's stack
//   abort            calls abort()
//   hold             prints "ready" and waits to be ended
// A crash leaves no core file: the limit is 0 here.
#include "platform/CrashHandler.h"
#include "platform/InstanceLock.h"
#include "platform/Thread.h"
#include "shell/startup/StartupServices.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The undefined-behaviour checker would stop the program before the fault.
[[gnu::no_sanitize("undefined")]] void WriteThroughNull()
{
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
}

[[gnu::noinline]] int Recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) // never: the stack ends long before the count wraps
        return 0;
    return Recurse(depth + 1) + frame[0]; // not a tail call: every level keeps its frame
}

void OnWorker(void (*body)())
{
    platform::Thread worker;
    if (!worker.Start(body)) {
        Say("no worker");
        std::exit(2);
    }
    worker.JoinFor(std::chrono::seconds(30));
    Say("worker survived");
}

} // namespace

int main(int argc, char** argv)
{
    const rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (int i = 1; i < argc; ++i) {
        const char* step = argv[i];
        if (!std::strcmp(step, "lock")) {
            switch (platform::TakeInstanceLock(melno::shell::kInstanceLockName)) {
            case platform::InstanceLock::Created: Say("lock created"); break;
            case platform::InstanceLock::AlreadyHeld: Say("lock already held"); break;
            case platform::InstanceLock::Unavailable: Say("lock unavailable"); break;
            }
        } else if (!std::strcmp(step, "check")) {
            Say(melno::shell::CheckSingleInstance("Kelvaro-Melno") ? "single-instance true" : "single-instance false");
        } else if (!std::strcmp(step, "update")) {
            Say(melno::shell::StartUpdater() ? "updater started" : "updater not started");
        } else if (!std::strcmp(step, "crash-handler")) {
            platform::InstallCrashHandler();
        } else if (!std::strcmp(step, "null-main")) {
            WriteThroughNull();
        } else if (!std::strcmp(step, "null-worker")) {
            OnWorker(WriteThroughNull);
        } else if (!std::strcmp(step, "overflow-worker")) {
            OnWorker([] { Recurse(0); });
        } else if (!std::strcmp(step, "abort")) {
            std::abort();
        } else if (!std::strcmp(step, "hold")) {
            Say("ready");
            for (;;)
                pause();
        } else {
            std::fprintf(stderr, "startup_probe: unknown step %s\n", step);
            return 2;
        }
    }
    return 0;
}

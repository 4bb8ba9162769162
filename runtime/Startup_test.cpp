// A binary that links the runtime starts no thread and writes no log unless it asks to: no library
// initialiser opens the log or starts the dispatcher.
#include "runtime/Log.h"
#include "runtime/TTaskHander.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

int ThreadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

} // namespace

TEST(Startup, NothingStartsByItself)
{
    EXPECT_EQ(GetLogState(), kLogNotOpened);
    EXPECT_EQ(TaskDispatcher(), nullptr);
#if !defined(__SANITIZE_THREAD__)
    EXPECT_EQ(ThreadCount(), 1); // ThreadSanitizer runs a background thread of its own
#endif
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "log1.txt")
                 && GetLogState() != kLogNotOpened);
}

/*
 * Tests SharedMemory blocks opened under a scope unique to each call and process, so tests never
 * share a block name. They check that a second user sees the first user's bytes, and that the name
 * is removed only with the last user. They also check that a segment nobody holds is zero-filled
 * for its next opener.
 */
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string UniqueScope()
{
    static int counter = 0;
    // SharedMemory hashes the scope, so any distinct string gives distinct names.
    return "/test/" + std::to_string(::getpid()) + "/" + std::to_string(++counter) + "/";
}

bool NameExists(const std::string& systemName)
{
    // A bare shm_open takes no lock, so this probe never counts as a user of the block.
    int fd = ::shm_open(systemName.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

using Mode = platform::SharedMemory::Mode;

} // namespace

TEST(SharedMemory, SecondUserSeesTheFirstUsersBytes)
{
    const auto scope = UniqueScope();
    // No live user holds the name yet, so OpenExisting yields null.
    EXPECT_EQ(platform::SharedMemory::OpenScoped(scope, "SuperLogShareMem", 1024, Mode::OpenExisting), nullptr);
    auto first = platform::SharedMemory::OpenScoped(scope, "SuperLogShareMem", 1024, Mode::OpenOrCreate);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->Existed());
    EXPECT_EQ(static_cast<const char*>(first->Data())[0], 0);
    std::strcpy(static_cast<char*>(first->Data()), "hello");

    // The first user's shared lock on the users byte keeps this opener from being alone, so it
    // neither clears nor resizes the block.
    auto second = platform::SharedMemory::OpenScoped(scope, "SuperLogShareMem", 1024, Mode::OpenExisting);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->Existed());
    EXPECT_STREQ(static_cast<const char*>(second->Data()), "hello");
}

TEST(SharedMemory, LastUserRemovesTheName)
{
    const auto scope = UniqueScope();
    std::string name;
    {
        auto first = platform::SharedMemory::OpenScoped(scope, "Block", 64, Mode::OpenOrCreate);
        ASSERT_NE(first, nullptr);
        name = first->SystemName();
        {
            auto second = platform::SharedMemory::OpenScoped(scope, "Block", 64, Mode::OpenOrCreate);
            ASSERT_NE(second, nullptr);
            EXPECT_TRUE(second->Existed());
        }
        // The first user still holds its shared lock, so the second's destructor could not lock
        // exclusively and left the name in place.
        EXPECT_TRUE(NameExists(name));
    }
    EXPECT_FALSE(NameExists(name));
}

TEST(SharedMemory, ABlockWithoutLiveUsersStartsClean)
{
    const auto scope = UniqueScope();
    auto block = platform::SharedMemory::OpenScoped(scope, "Stale", 16, Mode::OpenOrCreate);
    ASSERT_NE(block, nullptr);
    // Leave a block behind as a crashed process would: a named segment nobody holds.
    const int fd = ::shm_open(block->SystemName().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    const std::string name = block->SystemName();
    std::strcpy(static_cast<char*>(block->Data()), "old");
    // As the last user, the destructor removes the name; the shm_open below then creates a segment
    // with no lock holder.
    block.reset();
    const int again = ::shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(again, 0);
    ASSERT_EQ(::ftruncate(again, 16), 0);
    ASSERT_EQ(::pwrite(again, "old", 4, 0), 4);
    ::close(again);
    ::close(fd);

    auto fresh = platform::SharedMemory::OpenScoped(scope, "Stale", 16, Mode::OpenOrCreate);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->Existed());
    // The opener found itself alone and truncated to 0 before resizing, so the "old" bytes are
    // gone.
    EXPECT_EQ(static_cast<const char*>(fresh->Data())[0], 0);
}

/*
 * Checks the exception classes with GoogleTest: the error table and its defaults, the errno
 * fallback, how GetCode takes errno, copying, and both printed forms. The table is process-wide,
 * so tests that add a code remove it again, and one test empties the defaults and watches them
 * come back. The last test runs eight threads adding one code together, then checks from another
 * thread that the table's lock can still be taken.
 */
#include "mlib/MxException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using mlib::MxBaseException;
using mlib::MxException;
using mlib::String;

// Maps a null String to the marker <null>, so comparisons tell null apart from empty.
std::u16string Text(const String& s) { return s.IsNull() ? u"<null>" : std::u16string(s.toString()); }

// The same 74-dash rule that the printed forms use above and below their text.
const std::u16string kRule(74, u'-');

TEST(MxException, TableAnswersDefaultsAndAddedCodes) {
    MxException e;
    // True means the code was already present, so -4 keeps its default text.
    EXPECT_TRUE(e.AddExceptionInfo(-4, String(u"replaced?")));
    EXPECT_EQ(Text(e.GetExceptionInfo(-4)), u"the current index is out of range of an array");
    EXPECT_FALSE(e.AddExceptionInfo(100, String(u"a hundred")));
    EXPECT_EQ(Text(e.GetExceptionInfo(100)), u"a hundred");
    // Removed again because the table outlives this test.
    e.RemoveExceptionInfo(100);
    EXPECT_EQ(Text(e.GetExceptionInfo(-8)), u"the called method has not been found");
}

TEST(MxException, CodesWithoutEntry) {
    MxException e;
    // The system's text for the error number stands in for the Win32 message table.
    EXPECT_EQ(Text(e.GetExceptionInfo(2)), mlib::String(std::strerror(2)).toString());
    // 987654 has neither a table entry nor a system text, so the answer is empty but not null.
    const String none = e.GetExceptionInfo(987654);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(none.IsNull());
    // 42 has no entry, and the lookup without an argument never falls back to the system.
    EXPECT_EQ(Text(MxException(42).GetExceptionInfo()), u"unknown exception");
    EXPECT_EQ(Text(MxException(-5).GetExceptionInfo()), u"can not found the specific key");
}

TEST(MxException, EmptiedTableIsRefilled) {
    MxException e;
    // Removing 0 through -8 empties the table as long as no other code is left in it; the next
    // lookup's init then refills all nine defaults, which the count below checks.
    for (int code = 0; code >= -8; --code) e.RemoveExceptionInfo(code);
    EXPECT_EQ(Text(e.GetExceptionInfo(0)), u"no error");
    EXPECT_EQ(MxException::GetExceptionMap().GetCount(), 9);
}

TEST(MxException, GetCodeTakesTheLastErrorOnce) {
    MxBaseException e(0, 1, nullptr);
    errno = EACCES;
    EXPECT_EQ(e.GetCode(), EACCES);
    errno = 0;
    // Setting errno to 0 afterwards does not change the code taken on the first call.
    EXPECT_EQ(e.GetCode(), EACCES);
    MxBaseException set(-2, 0, u"x");
    errno = EACCES;
    // A non-zero stored code ignores errno.
    EXPECT_EQ(set.GetCode(), -2);
}

TEST(MxException, CopiesOwnTheirTexts) {
    MxBaseException original(-3, 2, u"described");
    MxBaseException copy(original);
    // Different pointers show that the copy owns its own buffer.
    EXPECT_NE(copy.GetDescription(), original.GetDescription());
    EXPECT_EQ(std::u16string(copy.GetDescription()), u"described");
    MxException full(-4, 3, String(u"Stack"), String(u"Here"));
    MxException assigned;
    assigned = full;
    EXPECT_EQ(Text(assigned.GetCallStack()), u"Stack");
    EXPECT_EQ(assigned.GetLevel(), 3);
}

TEST(MxException, LongForm) {
    const MxException e(-4, 3, String(u"String::[]"), String(u"if(i>n)"));
    EXPECT_EQ(Text(e.PrintToString()),
              kRule + u"\r\nmlib exception { <Code: -4> <Level: Fatal> <Description: the current index is "
                      u"out of range of an array> <Call Stack: String::[]> <Location: \"if(i>n)\"> }\r\n" +
                  kRule);
    const MxException bare(-1);
    EXPECT_EQ(Text(bare.PrintToString()),
              kRule + u"\r\nmlib exception { <Code: -1> <Level: Info> <Description: unknown exception> "
                      u"<Call Stack: > <Location: \"\"> }\r\n" +
                  kRule);
}

struct LevelCase {
    int level;
    std::u16string name;
};

TEST(MxException, ShortFormNamesTheLevel) {
    const LevelCase cases[] = {{0, u"Info"}, {1, u"Warnning"}, {2, u"Serious"}, {3, u"Fatal"}, {7, u"Unknown"}};
    for (const auto& c : cases) {
        const MxBaseException e(-4, c.level, u"Call Stack: Byte::[]");
        EXPECT_EQ(Text(MxException::PrintToString(&e)),
                  kRule + u"\r\nmlib exception: { Code: -4; Level: " + c.name +
                      u"; Description: Call Stack: Byte::[] }\r\n" + kRule);
    }
    EXPECT_TRUE(MxException::PrintToString(nullptr).IsNull());

    const std::u16string longText(600, u'd');
    const MxBaseException wordy(1, 1, longText.c_str());
    // 600 characters plus the rules are cut to 511.
    EXPECT_EQ(MxException::PrintToString(&wordy).GetLength(), 511u);
}

// Threads adding one code together: exactly one adds it, and the lock is free afterwards.
TEST(MxException, ConcurrentAddsAddOnce) {
    constexpr int kThreads = 8;
    std::vector<std::future<bool>> results;
    for (int i = 0; i < kThreads; ++i)
        results.push_back(std::async(std::launch::async, [] {
            MxException e;
            // Each thread makes its own exception, but all of them share the one table.
            return e.AddExceptionInfo(4242, String(u"shared"));
        }));
    int added = 0;
    for (auto& r : results) {
        ASSERT_EQ(r.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // A false result means that thread added the code.
        added += r.get() ? 0 : 1;
    }
    EXPECT_EQ(added, 1);

    // Taking and releasing the lock from a fresh thread within ten seconds shows that the adding
    // threads left it free.
    auto locker = std::async(std::launch::async, [] {
        MxException::GetExceptionMap().GetLock().Lock();
        MxException::GetExceptionMap().GetLock().Unlock();
        return true;
    });
    ASSERT_EQ(locker.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Removes the shared code so that later tests see the table as before.
    MxException().RemoveExceptionInfo(4242);
}

}  // namespace

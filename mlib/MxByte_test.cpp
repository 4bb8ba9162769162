/*
 * Checks Byte's block and length rules: equality by block identity, exact growth on append,
 * in-place reuse, index bounds, terminator handling, space trimming and UTF-8 round trips.
 */
#include "mlib/MxByte.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mlib/MxException.h"

namespace {

using mlib::Byte;

// Returns the used bytes as a string, embedded zeros included; empty when there is no block.
std::string Bytes(const Byte& b) {
    return b.GetData() ? std::string(reinterpret_cast<const char*>(b.GetData()), static_cast<std::size_t>(b.GetLength()))
                       : std::string();
}

TEST(MxByte, EqualityIsIdentityOfTheBlock) {
    const Byte a("same"), b("same");
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == a);
    EXPECT_TRUE(Byte() == Byte());
    Byte copy(a);
    EXPECT_EQ(Bytes(copy), "same");
    EXPECT_FALSE(copy == a);  // copies never share blocks
}

TEST(MxByte, SingleByteAppendsGrowByExactlyWhatIsNeeded) {
    Byte b;
    const unsigned char* previous = nullptr;
    int reallocations = 0;
    for (int i = 0; i < 10; ++i) {
        b += static_cast<unsigned char>('0' + i);
        if (b.GetData() != previous) ++reallocations;
        previous = b.GetData();
    }
    // Each append found no spare byte and moved the data to a new block.
    EXPECT_EQ(reallocations, 10);
    EXPECT_EQ(b.GetLength(), 10);
    EXPECT_EQ(b.GetBufferLength(), 11);
    EXPECT_EQ(Bytes(b), "0123456789");
}

TEST(MxByte, AppendsInPlaceWhenThereIsRoom) {
    Byte b;
    b.AllocBuffer(8);
    // Appending text goes through a temporary Byte; 0 plus 2 is below 8, so the block stays.
    b += "ab";
    EXPECT_EQ(b.GetBufferLength(), 8);
    b += Byte("cd");
    EXPECT_EQ(Bytes(b), "abcd");
    EXPECT_EQ(b.GetBufferLength(), 8);
    b += Byte("efghij");  // does not fit: exact new length plus one
    EXPECT_EQ(Bytes(b), "abcdefghij");
    EXPECT_EQ(b.GetBufferLength(), 11);
    // Self-append takes a copy first, so the doubled text comes out whole.
    b += b;
    EXPECT_EQ(Bytes(b), "abcdefghijabcdefghij");

    const unsigned char tail[] = {'x', 'y'};
    Byte c;
    c.AppendData(tail, 2);
    // Appending two bytes to an empty Byte allocates exactly three, the extra one for the
    // terminator.
    EXPECT_EQ(c.GetBufferLength(), 3);
    c.AppendData(nullptr, 2);
    c.AppendData(tail, 0);
    EXPECT_EQ(Bytes(c), "xy");
}

TEST(MxByte, SetDataKeepsTheBlockForShorterData) {
    Byte b("abcdef");
    const unsigned char* block = b.GetData();
    b.SetData("xy");
    EXPECT_EQ(b.GetData(), block);
    // "abcdef" got a 7-byte block; two bytes fit in it, so the block is kept.
    EXPECT_EQ(b.GetBufferLength(), 7);
    EXPECT_EQ(b.GetLength(), 2);
    EXPECT_EQ(std::memcmp(b.GetData(), "xy\0\0\0\0\0", 7), 0);  // the tail is zeroed

    b.SetData(nullptr, 0);  // nothing changes
    EXPECT_EQ(b.GetLength(), 2);
    const unsigned char any = 1;
    b.SetData(&any, 0);  // zeroed, length 0
    EXPECT_EQ(b.GetLength(), 0);
    EXPECT_EQ(b.GetData()[0], 0);
    // Three is below the size of 7, so the block is zeroed and the length set without a source.
    b.SetData(nullptr, 3);  // zeros
    EXPECT_EQ(b.GetLength(), 3);
    EXPECT_EQ(b.GetAt(0), 0);
    b.SetData(static_cast<const char*>(nullptr));
    EXPECT_EQ(b.GetLength(), 3);
}

TEST(MxByte, IndexesOutsideTheDataThrowOrAnswerZero) {
    Byte b("ab");
    EXPECT_EQ(b[1], 'b');
    for (int bad : {-1, 2}) {
        // Both -1 and the length 2 are outside the data; operator[] throws, while GetAt answers 0
        // and SetAt is ignored.
        try {
            b[bad];
            ADD_FAILURE() << "no exception for " << bad;
        } catch (mlib::MxBaseException& e) {
            EXPECT_EQ(e.GetCode(), -4);
            EXPECT_EQ(e.GetLevel(), 3);
            EXPECT_EQ(std::u16string(e.GetDescription()), u"Call Stack: Byte::[]");
        }
        EXPECT_EQ(b.GetAt(bad), 0);
        b.SetAt(bad, 'z');
    }
    b.SetAt(0, 'z');
    EXPECT_EQ(Bytes(b), "zb");
    EXPECT_EQ(b.GetBuffer(2), b.GetData() + 2);  // inside the block
    // "ab" lives in a 3-byte block, so index 3 is past its end.
    EXPECT_EQ(b.GetBuffer(3), nullptr);
}

TEST(MxByte, LengthAndSize) {
    Byte b;
    b.AllocBuffer(4);
    b.SetLength(5);  // above the size: ignored
    EXPECT_EQ(b.GetLength(), 0);
    b.SetLength(4);
    EXPECT_TRUE(b.IsBufferFull());
    // 4 plus 3 exceeds the size of 4, so the block grows by 3 to 7.
    EXPECT_EQ(b.IncreaseLength(3), 7);
    EXPECT_EQ(b.GetBufferLength(), 7);
    EXPECT_EQ(b.IncreaseLength(0), 7);
    b.IncreaseSize(5);
    EXPECT_EQ(b.GetBufferLength(), 12);
    // AllocBuffer with 0 returns the current block unchanged.
    EXPECT_EQ(b.AllocBuffer(0), b.GetData());

    unsigned char out[3];
    Byte text("hello");
    EXPECT_EQ(text.GetData(out, 3), 3u);
    EXPECT_EQ(text.GetData(nullptr, 3), 0u);
    text.Clear();
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(text.GetData(), nullptr);
}

TEST(MxByte, ToStringTerminates) {
    Byte unwritten;
    unwritten.AllocBuffer(4);
    const unsigned char* block = unwritten.GetData();
    EXPECT_STREQ(unwritten.ToString(), "");
    // Length 0 in a 4-byte block: the block is zeroed where it is.
    EXPECT_EQ(unwritten.GetData(), block);  // no reallocation

    Byte full;
    full.AllocBuffer(3);
    std::memcpy(full.GetData(), "abc", 3);
    full.SetLength(3);
    EXPECT_STREQ(full.ToString(), "abc");
    // Three bytes filled the 3-byte block, so ToString moved them into a 4-byte block.
    EXPECT_EQ(full.GetBufferLength(), 4);
    EXPECT_EQ(Byte().ToString(), nullptr);
}

TEST(MxByte, TrimAndReverse) {
    Byte b("  ab ");
    b.Trim();
    EXPECT_EQ(b.GetLength(), 2);
    EXPECT_EQ(Bytes(b), "ab");
    Byte tabs("\tab\t");
    tabs.Trim();
    // Only spaces are trimmed, so both tabs stay.
    EXPECT_EQ(tabs.GetLength(), 4);
    b.Reverse();
    EXPECT_EQ(Bytes(b), "ba");
    Byte empty;
    empty.Reverse();
    empty.Trim();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(MxByte, ConversionsKeepChineseWhole) {
    const Byte chinese("曲谱曲谱");
    EXPECT_EQ(Bytes(chinese.AnsiToUtf8()), "曲谱曲谱");
    EXPECT_EQ(Bytes(chinese.Utf8ToAnsi()), "曲谱曲谱");
    // The invalid byte 0xFF becomes the replacement character U+FFFD, whose UTF-8 form is EF BF
    // BD.
    EXPECT_EQ(Bytes(Byte("a\xFFz").AnsiToUtf8()), "a\xEF\xBF\xBDz");
    EXPECT_TRUE(Byte().AnsiToUtf8().IsEmpty());
}

}  // namespace

/*
 * Checks MxList through its public calls: adding at both ends and by index, removing by value,
 * index and cursor, reading by index and at the ends, walking both ways, deep copies, and
 * printing. A list of lists shows that element lists compare by identity, and the map's drawing
 * records show an element type with neither equality nor text.
 */
#include "mlib/MxList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mlib/MxMap.h"

namespace {

using mlib::MxList;
using mlib::String;

// Collects the values through First and Next, so each call also leaves the list's cursor past the
// end.
std::vector<int> Items(MxList<int>& list) {
    std::vector<int> items;
    int value;
    for (bool more = list.First(value); more; more = list.Next(value)) items.push_back(value);
    return items;
}

TEST(MxList, AddInsertAndRemove) {
    MxList<int> list;
    EXPECT_TRUE(list.IsEmpty());
    list.AddTail(2);
    list.AddHead(1);
    list.AddTail(4);
    // In 1,2,4, index 2 places 3 before 4; then index 5 equals the count, so 5 goes at the tail.
    list.InsertAt(2, 3);
    list.InsertAt(4, 5);  // at the count: the tail
    list.InsertAt(9, 9);  // past the count: nothing
    list.InsertAt(-1, 9);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(list.GetCount(), 5);

    EXPECT_TRUE(list.Remove(3));
    EXPECT_FALSE(list.Remove(3));
    list.RemoveAt(0);
    list.RemoveAt(7);
    EXPECT_EQ(Items(list), (std::vector<int>{2, 4, 5}));
    EXPECT_TRUE(list.Contains(4));
    // 5 sits at index 2 and is removed by the first call, so the second search finds nothing.
    EXPECT_EQ(list.Find(5, true), 2);
    EXPECT_EQ(list.Find(5, false), -1);
    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPtr(), nullptr);
}

TEST(MxList, AccessByIndexAndEnds) {
    MxList<int> list;
    for (int i = 10; i <= 40; i += 10) list.AddTail(i);
    int value = 0;
    EXPECT_TRUE(list.GetAt(1, value, false));
    EXPECT_EQ(value, 20);
    EXPECT_FALSE(list.GetAt(4, value, false));
    // Removing index 1 takes out 20, leaving 10,30,40; the later SetAt calls make it 10,33,40, and
    // GetHead with removal leaves two elements.
    EXPECT_TRUE(list.GetAt(1, value, true));
    EXPECT_EQ(*list.GetPtrAt(1), 30);
    EXPECT_EQ(list.GetPtrAt(-1), nullptr);
    EXPECT_TRUE(list.SetAt(33, 1));
    EXPECT_TRUE(list.SetAt(40, -1));  // a negative index: the first equal element
    EXPECT_FALSE(list.SetAt(1, 9));
    EXPECT_EQ(*list.FindPtr(33), 33);
    EXPECT_TRUE(list.GetHead(value, true));
    EXPECT_EQ(value, 10);
    EXPECT_TRUE(list.GetTail(value, false));
    EXPECT_EQ(value, 40);
    EXPECT_EQ(*list.GetTailPtr(), 40);
    EXPECT_EQ(list.GetCount(), 2);
}

TEST(MxList, CursorWalksBothWays) {
    MxList<int> list;
    for (int i = 1; i <= 4; ++i) list.AddTail(i);
    std::vector<int> backwards;
    int value;
    for (bool more = list.Last(value); more; more = list.Prev(value)) backwards.push_back(value);
    EXPECT_EQ(backwards, (std::vector<int>{4, 3, 2, 1}));

    ASSERT_NE(list.FirstPtr(), nullptr);
    // First then Next puts the cursor on 2; removing it forward leaves the cursor on 3, so the
    // next call returns 4.
    ASSERT_NE(list.NextPtr(), nullptr);  // at 2
    EXPECT_TRUE(list.RemoveCurrent(true));
    EXPECT_EQ(*list.NextPtr(), 4);  // the cursor moved on to 3
    EXPECT_EQ(*list.LastPtr(), 4);
    // LastPtr put the cursor on 4; removing it backward moves the cursor to 3, so PrevPtr returns
    // 1.
    EXPECT_TRUE(list.RemoveCurrent(false));
    EXPECT_EQ(*list.PrevPtr(), 1);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 3}));
    MxList<int> empty;
    EXPECT_FALSE(empty.RemoveCurrent(true));
    EXPECT_FALSE(empty.First(value));
}

TEST(MxList, CopiesAreDeep) {
    MxList<int> list;
    list.AddTail(1);
    MxList<int> copy(list);
    copy.AddTail(2);
    EXPECT_EQ(list.GetCount(), 1);
    list = copy;
    EXPECT_EQ(Items(list), (std::vector<int>{1, 2}));

    MxList<MxList<int>> lists;
    lists.AddTail(list);
    EXPECT_EQ(lists.GetHeadPtr()->GetCount(), 2);
    // The stored element is a copy, so the original list is not found, while the stored object
    // itself is.
    EXPECT_FALSE(lists.Contains(list));  // lists compare by identity
    EXPECT_TRUE(lists.Contains(*lists.GetHeadPtr()));
}

TEST(MxList, PrintsElementsWithText) {
    MxList<int> numbers;
    numbers.AddTail(1);
    numbers.AddTail(-2);
    EXPECT_EQ(std::u16string(numbers.PrintToString().toString()), u"1 -2 ");
    MxList<String> words;
    words.AddTail(String(u"曲"));
    EXPECT_EQ(std::u16string(words.PrintToString().toString()), u"曲 ");

    using LineData = mlib::MxMap<int, String>::LineData;
    MxList<LineData> lines;
    LineData line;
    lines.AddTail(line);
    // The map's drawing records have no text, so the whole list prints MxObject's sentence.
    EXPECT_EQ(std::u16string(lines.PrintToString().toString()),
              u"String can not be printed, as the class couldn't interpret this type of instance yet.");
    EXPECT_FALSE(lines.Contains(line));  // drawing records never compare equal
    EXPECT_FALSE(lines.Remove(line));
}

}  // namespace

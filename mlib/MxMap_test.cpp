/*
 * Tests MxMap and SyncMap, mainly through InspectableMap, which reads the protected tree and
 * checks every red-black rule, the code order, the parent links, the leaf objects and the count.
 * Small cases pin unsigned key order, post-order walks, the lookup and removal calls, cursor
 * removal and the tree drawing. A randomised run compares hundreds of mixed operations against
 * std::map, checking the invariants after each one. A threaded case checks that two workers
 * sharing a SyncMap finish and leave the lock free.
 */
#include "mlib/MxMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using mlib::String;

// A null String is shown as <null> so that failures tell null from empty.
std::u16string Text(const String& s) { return s.IsNull() ? u"<null>" : std::u16string(s.toString()); }

// A fresh String is the null one; any other type must equal its value-initialised form.
template <class T>
bool IsFresh(const T& value) {
    if constexpr (std::is_same_v<T, String>) {
        return value.IsNull();
    } else {
        return value == T{};
    }
}

// Opens the tree to the invariant checks.
template <class K, class V>
class InspectableMap : public mlib::MxMap<K, V> {
    using Base = mlib::MxMap<K, V>;
    using Node = typename Base::NODE;

public:
    // Checks the red-black rules, the order of the codes, the parent links, the leaf objects and
    // the count; returns the black height or fails.
    ::testing::AssertionResult Valid() const {
        if (!this->m_root) {
            if (this->m_count != 0) return ::testing::AssertionFailure() << "no root but count " << this->m_count;
            return ::testing::AssertionSuccess();
        }
        if (this->m_root->parent) return ::testing::AssertionFailure() << "root has a parent";
        if (this->m_root->colour != Base::Black) return ::testing::AssertionFailure() << "red root";
        int real = 0;
        std::string problem;
        // The root has no bounds: both has-flags are false, so 0 and UINT32_MAX are not compared.
        Walk(this->m_root, nullptr, 0, UINT32_MAX, false, false, real, problem);
        if (!problem.empty()) return ::testing::AssertionFailure() << problem;
        if (real != this->m_count)
            return ::testing::AssertionFailure() << real << " real nodes, count " << this->m_count;
        return ::testing::AssertionSuccess();
    }

private:
    // Returns the black height of node's subtree, counting a leaf as 1; low and high are exclusive
    // code bounds inherited from ancestors. Once a problem is recorded, later calls return at
    // once.
    int Walk(const Node* node, const Node* parent, std::uint32_t low, std::uint32_t high, bool hasLow,
             bool hasHigh, int& real, std::string& problem) const {
        if (!problem.empty()) return 0;
        if (node->parent != parent) problem = "broken parent link";
        if (node->IsLeaf()) {
            if (node->colour != Base::Black || !IsFresh(node->key) || !IsFresh(node->value))
                problem = "leaf not black, keyed or valued";
            return 1;
        }
        if (!node->left || !node->right) {
            problem = "real node without two children";
            return 0;
        }
        ++real;
        const std::uint32_t code = mlib::MxKeyCode(node->key);
        // The bounds are strict, so two nodes with the same code fail here.
        if ((hasLow && code <= low) || (hasHigh && code >= high)) problem = "codes out of order";
        if (node->colour == Base::Red &&
            (node->left->colour == Base::Red || node->right->colour == Base::Red))
            problem = "red node with a red child";
        const int left = Walk(node->left, node, low, code, hasLow, true, real, problem);
        const int right = Walk(node->right, node, code, high, true, hasHigh, real, problem);
        if (left != right) problem = "black heights differ";
        return left + (node->colour == Base::Black ? 1 : 0);
    }
};

using IntMap = InspectableMap<int, String>;

// Collects keys in the map's own walk order, which is post-order and not sorted.
std::vector<int> Keys(mlib::MxMap<int, String>& map) {
    std::vector<int> keys;
    int key;
    String value;
    for (bool more = map.First(key, value); more; more = map.Next(key, value)) keys.push_back(key);
    return keys;
}

TEST(MxMap, KeysOrderUnsigned) {
    IntMap map;
    for (int key : {0, -1, -2}) map.Add(key, String(key));
    for (int key : {0, -1, -2}) EXPECT_TRUE(map.Contains(key)) << key;
    EXPECT_EQ(map.GetCount(), 3);
    EXPECT_TRUE(map.Valid());
    // 0 is the smallest code, -2 (0xFFFFFFFE) below -1 (0xFFFFFFFF): the root is -2.
    EXPECT_EQ(Keys(map), (std::vector<int>{0, -1, -2}));
}

// With root 2 and children 1 and 3, post-order yields both children before the root.
TEST(MxMap, IterationIsPostOrder) {
    IntMap map;
    map.Add(2, String(u"two"));
    map.Add(1, String(u"one"));
    map.Add(3, String(u"three"));
    EXPECT_EQ(Keys(map), (std::vector<int>{1, 3, 2}));

    int* key = nullptr;
    String* value = nullptr;
    ASSERT_TRUE(map.FirstPtr(&key, &value));
    EXPECT_EQ(*key, 1);
    EXPECT_EQ(Text(*value), u"one");
    // NextPtr accepts a null key or value pointer and fills only the other.
    ASSERT_TRUE(map.NextPtr(nullptr, &value));
    EXPECT_EQ(Text(*value), u"three");
    ASSERT_TRUE(map.NextPtr(&key, nullptr));
    EXPECT_EQ(*key, 2);
    EXPECT_FALSE(map.NextPtr(&key, &value));
}

TEST(MxMap, RemoveLookupGetAndSet) {
    IntMap map;
    map.Add(5, String(u"five"));
    EXPECT_TRUE(map.Remove(5));
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_TRUE(map.Valid());
    int key;
    String value;
    EXPECT_FALSE(map.First(key, value));
    EXPECT_FALSE(map.Remove(5));
    EXPECT_EQ(map.Lookup(5), nullptr);

    map.Add(7, String(u"seven"));
    map.Add(8, String(u"eight"));
    key = 7;
    EXPECT_TRUE(map.GetValue(key, value, true));
    EXPECT_EQ(Text(value), u"seven");
    // Key 7 was removed by the previous call, so a second lookup fails.
    EXPECT_FALSE(map.GetValue(key, value, true));
    EXPECT_TRUE(map.SetValue(8, String(u"acht")));
    EXPECT_EQ(Text(*map.Lookup(8)), u"acht");
    EXPECT_FALSE(map.SetValue(9, String(u"nine")));
    map.Insert(9, String(u"nine"));
    EXPECT_EQ(map.GetCount(), 2);

    // ClearTree resets the map, so the next Add makes a fresh black root.
    map.ClearTree();
    EXPECT_TRUE(map.IsEmpty());
    map.Add(1, String(u"fresh"));
    EXPECT_EQ(Keys(map), (std::vector<int>{1}));
    EXPECT_TRUE(map.Valid());
}

// Adding 1, 2, 3 gives root 2, so First puts the cursor on 1 and RemoveCurrent deletes that entry.
TEST(MxMap, RemoveCurrentTakesTheCursorsEntry) {
    IntMap map;
    for (int key = 1; key <= 3; ++key) map.Add(key, String(key));
    int key;
    String value;
    ASSERT_TRUE(map.First(key, value));
    EXPECT_TRUE(map.RemoveCurrent());
    EXPECT_FALSE(map.Contains(key));
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_TRUE(map.Valid());
}

TEST(MxMap, DrawsASmallTree) {
    IntMap map;
    EXPECT_EQ(Text(map.PrintToString()),
              u"String can not be printed, as the class couldn't interpret this type of instance yet.");
    map.Add(5, String(u"five"));
    // Both leaves draw as (0,b) because int leaves hold a fresh key; the root indent is
    // floor((2*0.5-0.5)*5)+2/2 = 3.
    EXPECT_EQ(Text(map.PrintToString()), u"   (5,b)\r\n(0,b)(0,b)\r\n");
    map.Add(3, String(u"three"));
    map.Add(8, String(u"eight"));
    // Worked by hand: level 0 is indented (4 * 0.5 - 0.5) * 5 cut to 7, plus 4 / 2; the right
    // child is joined by 2 / 2 + 2 * 5 - 5 dashes.
    EXPECT_EQ(Text(map.PrintToString()),
              u"         (5,b)\r\n"
              u"   (3,r)------(8,r)\r\n"
              u"(0,b)(0,b) (0,b)(0,b)\r\n");
}

// String keys are ordered by their 32-bit code, not alphabetically, and include non-ASCII text.
TEST(MxMap, StringKeysOrderByTheirHash) {
    InspectableMap<String, int> map;
    for (const char16_t* name : {u"alpha", u"beta", u"gamma", u"曲谱"}) map.Add(String(name), 1);
    EXPECT_TRUE(map.Contains(String(u"beta")));
    EXPECT_FALSE(map.Contains(String(u"delta")));
    EXPECT_TRUE(map.Valid());
    EXPECT_TRUE(map.Remove(String(u"曲谱")));
    EXPECT_TRUE(map.Valid());
}

// Random inserts and removals against std::map, checking the red-black rules after each step.
TEST(MxMap, RandomisedOperationsKeepTheInvariants) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        // 121 possible keys over 400 steps make repeated adds, removals and misses common.
        std::uniform_int_distribution<int> keys(-60, 60);
        IntMap map;
        std::map<std::uint32_t, int> model;
        for (int step = 0; step < 400; ++step) {
            const int key = keys(random);
            const auto code = static_cast<std::uint32_t>(key);
            // Draws 0 to 2 remove, by key, by GetValue with removal and through the cursor; draws
            // 3 to 5 add, so adds are half the operations.
            const unsigned operation = random() % 6;
            if (operation == 0) {
                EXPECT_EQ(map.Remove(key), model.erase(code) == 1);
            } else if (operation == 1) {
                int found = key;
                String value;
                EXPECT_EQ(map.GetValue(found, value, true), model.erase(code) == 1);
            } else if (operation == 2) {
                int first;
                String value;
                if (map.First(first, value)) {  // the first entry of the walk, through the cursor
                    EXPECT_TRUE(map.RemoveCurrent());
                    model.erase(static_cast<std::uint32_t>(first));
                }
            } else if (!map.Contains(key)) {
                map.Add(key, String(key));
                model[code] = key;
            }
            ASSERT_TRUE(map.Valid()) << "seed " << seed << " step " << step;
            ASSERT_EQ(map.GetCount(), static_cast<int>(model.size()));
        }
        std::vector<int> seen = Keys(map);
        std::sort(seen.begin(), seen.end());
        std::vector<int> expected;
        for (const auto& [code, key] : model) expected.push_back(key);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected) << "seed " << seed;
        for (const auto& [code, key] : model) ASSERT_EQ(Text(*map.Lookup(key)), Text(String(key)));
        const String drawing = map.PrintToString();
        if (!model.empty()) {  // every real node and every leaf is drawn once
            // n real nodes with two children each leave n+1 leaves, so 2n+1 labels.
            EXPECT_EQ(drawing.GetCountOfSubString(u"("), 2 * static_cast<int>(model.size()) + 1);
        }
    }
}

// Workers use keys 0 to 49 and 25 to 74, so both touch 25 to 49 at once.
TEST(SyncMap, TwoThreadsNeverDeadlock) {
    mlib::SyncMap<int, String> map;
    auto worker = [&map](int base) {
        for (int i = 0; i < 2000; ++i) {
            const int key = base + i % 50;
            if (!map.Contains(key)) {
                mlib::MxAutoLock hold(map.GetLock());  // the test and the add as one step
                // Contains and Add retake the lock this thread already holds, which the recursive
                // mutex allows.
                if (!map.Contains(key)) map.Add(key, String(key));
            } else {
                map.Remove(key);
            }
            map.GetCount();
            map.Lookup(key);
        }
        return true;
    };
    auto a = std::async(std::launch::async, worker, 0);
    auto b = std::async(std::launch::async, worker, 25);
    ASSERT_EQ(a.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(b.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // A third thread takes the lock to show that neither worker left it held.
    auto locker = std::async(std::launch::async, [&map] {
        map.GetLock().Lock();
        map.GetLock().Unlock();
        return true;
    });
    ASSERT_EQ(locker.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    int count = 0;
    int key;
    String value;
    // The walk after the threads end must meet exactly GetCount entries.
    for (bool more = map.First(key, value); more; more = map.Next(key, value)) ++count;
    EXPECT_EQ(count, map.GetCount());
}

}  // namespace

/*
 * Tests how MxObject names an object's dynamic type and splits that name into class and namespace
 * parts. It also checks that mtype values compare by full name and survive copy and
 * self-assignment, that Equals and == mean identity, the fixed print text, and the class-level new
 * and delete.
 */
#include "mlib/MxObject.h"

#include <gtest/gtest.h>

#include <string>

#include "mlib/MxException.h"
#include "mlib/MxLock.h"
#include "mlib/MxMap.h"

class GlobalProbe : public mlib::MxObject {};

namespace outer::inner {
class Probe : public mlib::MxObject {};
}  // namespace outer::inner

namespace {

struct NameCase {
    const char* full;
    const char* className;
    const char* namespaceName;
};

void ExpectNames(const mlib::mtype& type, const NameCase& want) {
    EXPECT_STREQ(type.GetFullName(), want.full);
    EXPECT_STREQ(type.GetClassNameW(), want.className);
    EXPECT_STREQ(type.GetNamespaceName(), want.namespaceName);
}

TEST(MxObject, TypeNames) {
    ExpectNames(mlib::MxException().GetType(), {"mlib::MxException", "MxException", "mlib"});
    // Scanning back from the end, the last "::" found is the leftmost one, after "outer", so the
    // class part keeps "inner::Probe".
    ExpectNames(outer::inner::Probe().GetType(), {"outer::inner::Probe", "inner::Probe", "outer"});
    // With no "::" in the name, both parts fall back to the whole name.
    ExpectNames(GlobalProbe().GetType(), {"GlobalProbe", "GlobalProbe", "GlobalProbe"});
    // The rightmost space lies inside the template arguments: the parts come from the name after it.
    mlib::SyncMap<int, mlib::String> map;
    ExpectNames(map.GetType(), {"mlib::SyncMap<int, mlib::String>", "String>", "mlib"});
}

TEST(MxObject, TypesCompareByFullName) {
    // The constructor argument does not matter: the types compare equal by full name.
    const mlib::MxException a, b(5);
    EXPECT_TRUE(a.GetType() == b.GetType());
    EXPECT_FALSE(a.GetType() == GlobalProbe().GetType());
    mlib::mtype type = a.GetType();
    const mlib::mtype copy(type);
    EXPECT_TRUE(copy == type);
    type = GlobalProbe().GetType();
    EXPECT_STREQ(type.GetFullName(), "GlobalProbe");
    // Self-assignment is skipped by operator=, so the split names survive.
    type = type;
    EXPECT_STREQ(type.GetClassNameW(), "GlobalProbe");
}

TEST(MxObject, IdentityAndDefaultText) {
    const GlobalProbe a, b;
    EXPECT_FALSE(a.Equals(b));
    EXPECT_TRUE(a.Equals(a));
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.GetThisObjectBuffer(), &a);
    EXPECT_EQ(std::u16string(a.PrintToString().toString()),
              u"String can not be printed, as the class couldn't interpret this type of instance yet.");

    auto* onHeap = new mlib::MxLock;  // mlib objects live on the C heap
    delete onHeap;
}

}  // namespace

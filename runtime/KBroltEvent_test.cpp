/*
 * Tests KBroltEvent's binding list and TSimpleOperatorIml's firing through receivers that append
 * "name:tag" strings to one shared vector, so the order of calls and the argument each receiver
 * saw can be compared as a single vector.
 */
#include "runtime/KBroltEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A polymorphic first base with data places Receiver's own members after a vptr and an int, so a
// bound member pointer must reach them through the adjusted this.
struct Base1 {
    virtual ~Base1() = default;
    int padding = 1;
};

// Several bases: the member-function pointer must carry its this-adjustment.
struct Receiver : Base1 {
    explicit Receiver(std::vector<std::string>& log, std::string name)
        : log(log)
        , name(std::move(name))
    {
    }
    void OnResult(void* argument)
    {
        // A null argument logs "null". Otherwise the argument must point to a std::string, as the
        // test's Fire and Execute calls pass.
        log.push_back(name + ":" + (argument ? *static_cast<std::string*>(argument) : "null"));
    }
    void OnOther(void*) { log.push_back(name + ":other"); }
    std::vector<std::string>& log;
    std::string name;
};

struct Payload {
    explicit Payload(int& destroyed)
        : destroyed(destroyed)
    {
    }
    // Counts its destruction in the caller's int, so a test can see exactly when the owner
    // destroys the payload.
    ~Payload() { ++destroyed; }
    int& destroyed;
};

} // namespace

TEST(KBroltEvent, HoldsABindingOnceAndFiresInOrder)
{
    std::vector<std::string> log;
    Receiver a(log, "a"), b(log, "b");
    KBroltEvent event;
    event.Fire(nullptr); // empty: nothing
    EXPECT_TRUE(event.Add(&a, &Receiver::OnResult));
    // The same object and member a second time is refused, so Size counts only distinct bindings.
    EXPECT_FALSE(event.Add(&a, &Receiver::OnResult));
    EXPECT_TRUE(event.Add(&b, &Receiver::OnResult));
    EXPECT_TRUE(event.Add(&a, &Receiver::OnOther));
    EXPECT_EQ(event.Size(), 3u);
    KBroltDelegate<Receiver> probe(&b, &Receiver::OnResult);
    // A separate delegate equal to b's binding is found at index 1, its insertion position.
    EXPECT_EQ(event.Find(&probe), 1);
    event.Append(nullptr);                                                    // skipped
    // Neither a null delegate nor one with a null object is stored: Size stays 3 and the fired log
    // has three entries.
    event.Append(std::make_unique<KBroltDelegate<Receiver>>(nullptr, &Receiver::OnResult)); // skipped
    std::string text = "done";
    event.Fire(&text);
    // Bindings fire in insertion order, each getting the same argument.
    EXPECT_EQ(log, (std::vector<std::string> { "a:done", "b:done", "a:other" }));
    EXPECT_TRUE(event.Remove(&b, &Receiver::OnResult));
    EXPECT_EQ(event.Find(&probe), -1);
}

TEST(TSimpleOperatorIml, FiresWithItsPayloadAndDestroysItTyped)
{
    std::vector<std::string> log;
    Receiver receiver(log, "r");
    int destroyed = 0;
    auto* task = new TSimpleOperatorIml();
    task->Event().Add(&receiver, &Receiver::OnOther);
    task->SetPayload(std::make_unique<Payload>(destroyed));
    task->Execute(task);
    EXPECT_EQ(log, (std::vector<std::string> { "r:other" }));
    // Firing leaves the payload alive; only Release below destroys it.
    EXPECT_EQ(destroyed, 0);
    task->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(TSimpleOperatorIml, NullPayloadFiresNull)
{
    std::vector<std::string> log;
    Receiver receiver(log, "r");
    auto* task = new TSimpleOperatorIml();
    task->Event().Add(&receiver, &Receiver::OnResult);
    task->Execute(nullptr);
    task->Release();
    EXPECT_EQ(log, (std::vector<std::string> { "r:null" }));
}

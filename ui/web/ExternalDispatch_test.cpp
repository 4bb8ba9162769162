/*
 * Tests the page-value conversions case by case, then the dispatch table end to end. Each ToInt
 * and ToText case is a labelled parameter holding the wanted value, or nothing for a failure, and
 * ExpectConverted checks it. The ExternalDispatch tests build a local table instead of using the
 * process-wide instance, so they share no state.
 */
#include "ui/web/ExternalDispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace melno::web;

namespace {

// A wanted value: the conversion succeeds with it; nothing: the conversion fails.
template <class Converted, class Want>
void ExpectConverted(const Converted& result, const std::optional<Want>& want)
{
    // ASSERT stops the case before Value is read from a failed result, and it prints the failure's
    // message.
    if (want) {
        ASSERT_TRUE(result) << result.Error();
        EXPECT_EQ(result.Value(), *want);
    } else {
        EXPECT_FALSE(result);
    }
}

struct IntCase {
    const char* label;
    ScriptValue value;
    std::optional<std::int32_t> want; // nothing: the call fails
};

class ToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(ToIntTest, ConvertsAsTheAutomationLayer)
{
    const IntCase& c = GetParam();
    ExpectConverted(ToInt(c.value), c.want);
}

// Each case is named after its label, so labels hold only letters and digits. Ties round to even:
// 2.5 gives 2 and 3.5 gives 4. "7.5" is parsed and then rounded to 8. "0x10" fails because
// from_chars stops at the x, "inf" fails the leading-digit check, and "1e400" is beyond a double's
// range. The smallest value is written as -2147483647 - 1 so that it stays an int expression.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToIntTest,
    ::testing::Values(IntCase{"number", ScriptValue::Number(42), 42},
                      IntCase{"negative", ScriptValue::Number(-7), -7},
                      IntCase{"halfToEvenDown", ScriptValue::Number(2.5), 2},
                      IntCase{"halfToEvenUp", ScriptValue::Number(3.5), 4},
                      IntCase{"largest", ScriptValue::Number(2147483647.0), 2147483647},
                      IntCase{"smallest", ScriptValue::Number(-2147483648.0), -2147483647 - 1},
                      IntCase{"overflow", ScriptValue::Number(2147483648.0), std::nullopt},
                      IntCase{"nan", ScriptValue::Number(std::nan("")), std::nullopt},
                      IntCase{"numericString", ScriptValue::String("123"), 123},
                      IntCase{"spacedString", ScriptValue::String("  -12 "), -12},
                      IntCase{"decimalString", ScriptValue::String("7.5"), 8},
                      IntCase{"exponentString", ScriptValue::String("1e3"), 1000},
                      IntCase{"wordString", ScriptValue::String("abc"), std::nullopt},
                      IntCase{"trailingJunk", ScriptValue::String("12px"), std::nullopt},
                      IntCase{"emptyString", ScriptValue::String(""), std::nullopt},
                      IntCase{"hexString", ScriptValue::String("0x10"), std::nullopt},
                      IntCase{"infinityString", ScriptValue::String("inf"), std::nullopt},
                      IntCase{"hugeString", ScriptValue::String("1e400"), std::nullopt},
                      IntCase{"true", ScriptValue::Boolean(true), -1},
                      IntCase{"false", ScriptValue::Boolean(false), 0},
                      IntCase{"undefined", ScriptValue::Undefined(), 0},
                      IntCase{"null", ScriptValue::Null(), std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

struct TextCase {
    const char* label;
    ScriptValue value;
    std::optional<std::string> want;
};

class ToTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ToTextTest, ConvertsAsTheAutomationLayer)
{
    const TextCase& c = GetParam();
    ExpectConverted(ToText(c.value), c.want);
}

// Text passes through with no escaping, even quotes, markup and characters outside the basic
// plane. -0 prints "0", and 1e21, being at least 1e15, takes the 15-significant-digit form
// "1E+21".
INSTANTIATE_TEST_SUITE_P(
    Cases, ToTextTest,
    ::testing::Values(TextCase{"string", ScriptValue::String("a\"b\\c</script>😀"), "a\"b\\c</script>😀"},
                      TextCase{"integer", ScriptValue::Number(12), "12"},
                      TextCase{"negativeZero", ScriptValue::Number(-0.0), "0"},
                      TextCase{"fraction", ScriptValue::Number(1.5), "1.5"},
                      TextCase{"large", ScriptValue::Number(1e21), "1E+21"},
                      TextCase{"true", ScriptValue::Boolean(true), "-1"},
                      TextCase{"undefined", ScriptValue::Undefined(), ""},
                      TextCase{"null", ScriptValue::Null(), std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ExternalDispatchTest, TypedHandlersGetConvertedArgumentsAndReturnTheirResultType)
{
    ExternalDispatch dispatch;
    std::vector<std::string> seen;
    dispatch.Add("Join", [&](int number, const std::string& text) { return text + std::to_string(number); });
    dispatch.Add("IsEven", [](int number) { return number % 2 == 0; });
    dispatch.Add("Note", [&](std::string text) { seen.push_back(text); });

    // Values are matched to parameters by position. The string "41" converts to the int 41 and the
    // number 7 to the text "7", so the handler returns "7" + "41", which is "741".
    auto joined = dispatch.Invoke("Join", {ScriptValue::String("41"), ScriptValue::Number(7)});
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined.Value().type, ResultType::Text);
    EXPECT_EQ(joined.Value().text, "741");

    auto even = dispatch.Invoke("IsEven", {ScriptValue::Number(4)});
    ASSERT_TRUE(even);
    EXPECT_EQ(even.Value().type, ResultType::Bool);
    EXPECT_TRUE(even.Value().flag);

    // A number given for a text parameter is formatted first, so 2.5 arrives as "2.5". A void
    // handler gives ResultType::None.
    auto noted = dispatch.Invoke("Note", {ScriptValue::Number(2.5)});
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted.Value().type, ResultType::None);
    EXPECT_EQ(seen, std::vector<std::string>{"2.5"});
}

TEST(ExternalDispatchTest, BadCallsFailWithAMessageAndRunNoHandler)
{
    ExternalDispatch dispatch;
    int runs = 0;
    dispatch.Add("Two", [&](int, std::string) { ++runs; });
    dispatch.Add("Throws", []() -> std::string { throw ScriptError("disk full"); });

    // Each case fails before any handler runs: counts are checked first, then conversions, and an
    // unknown name fails at lookup. The exception is the Throws case, which runs its handler and
    // comes back with the ScriptError's own message.
    struct Case {
        const char* name;
        std::vector<ScriptValue> values;
        const char* message;
    } cases[] = {
        {"Two", {ScriptValue::Number(1)}, "Wrong number of arguments"},
        {"Two", {ScriptValue::Number(1), ScriptValue::String("a"), ScriptValue::String("b")}, "Wrong number of arguments"},
        {"Two", {ScriptValue::String("one"), ScriptValue::String("a")}, "Type mismatch"},
        {"Two", {ScriptValue::Null(), ScriptValue::String("a")}, "Type mismatch"},
        {"Missing", {}, "Object doesn't support this property or method: Missing"},
        {"Throws", {}, "disk full"},
    };
    for (const Case& c : cases) {
        auto result = dispatch.Invoke(c.name, c.values);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.Error(), c.message);
    }
    EXPECT_EQ(runs, 0);
}

TEST(ExternalDispatchTest, AHandlerMayChangeTheTableWhileItRuns)
{
    ExternalDispatch dispatch;
    dispatch.Add("Replace", [&]() -> std::string {
        // Removing the running method destroys its table entry, but the call survives because
        // Invoke runs its own copy of the method.
        dispatch.Remove("Replace"); // as a nested loop serving another page might
        dispatch.Add("Other", [] {});
        return "still here";
    });
    auto result = dispatch.Invoke("Replace", {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result.Value().text, "still here");
    // Replace is gone from both the map and the order, and Other has been appended.
    EXPECT_EQ(dispatch.Names(), std::vector<std::string>{"Other"});
}

} // namespace

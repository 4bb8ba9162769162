/*
 * Checks Result through a small parser that reports errors with Fail, and through a void Result
 * that forwards those errors.
 */
#include "runtime/Result.h"

#include <gtest/gtest.h>

#include <string>

namespace {

enum class ParseError { Empty, NotANumber };

Result<int, ParseError> Parse(const std::string& text)
{
    if (text.empty())
        return Fail(ParseError::Empty);
    // Any non-digit, such as the x in "4x", gives NotANumber; a sign is rejected too.
    if (text.find_first_not_of("0123456789") != std::string::npos)
        return Fail(ParseError::NotANumber);
    return std::stoi(text);
}

Result<void, ParseError> Check(const std::string& text)
{
    if (auto parsed = Parse(text); !parsed)
        return Fail(parsed.Error());
    // An empty brace list builds the successful void Result.
    return {};
}

} // namespace

TEST(Result, CarriesAValueOrAnError)
{
    auto ok = Parse("42");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.Value(), 42);
    auto bad = Parse("4x");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.Error(), ParseError::NotANumber);
    EXPECT_EQ(bad.ValueOr(-1), -1);
    EXPECT_TRUE(Check("7").IsOk());
    EXPECT_EQ(Check("").Error(), ParseError::Empty);
    // Same value and error types stay unambiguous.
    Result<int, int> same = Fail(3);
    // Fail(3) makes a Failure<int>, which only the failure constructor accepts, so 3 lands as the
    // error.
    EXPECT_FALSE(same);
    EXPECT_EQ(same.Error(), 3);
}

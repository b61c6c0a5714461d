// Tests convertTargetValue, the typed conversion of parsed target texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "tarvo/resolvers/convert_target_value.h"

namespace tarvo::core {
namespace {

using Converted = std::tuple<bool, std::any, std::string>;

// Fixes the target name to "t" and the segment to "seg", which is why every expected error text
// reads "Target 't' value not int in seg"; the tuple holds success, the converted value and the
// error text.
Converted convert(const std::any& value, const std::string& type) {
    return convertTargetValue(value, type, "t", "seg");
}

struct IntCase {
    std::any value;
    // An empty optional marks a case that must fail.
    std::optional<int> expected;  // nothing: the conversion fails
};

TEST(ConvertTargetValueTest, IntParsesLikeTheStandardConversion) {
    // The table shows how the conversion reads a prefix. Trailing text is ignored ("12abc" gives
    // 12), leading whitespace and one sign are allowed, and only base 10 is read, so "0x10" stops
    // at the x and gives 0. Texts past the int range fail rather than clamp. Double, bool and
    // empty inputs fail too.
    const IntCase cases[] = {
        {7, 7},
        {std::string("12abc"), 12},
        {std::string(" \t-42"), -42},
        {std::string("+5"), 5},
        {std::string("007"), 7},
        {std::string("0x10"), 0},
        {std::string("2147483647"), std::numeric_limits<int>::max()},
        {std::string("-2147483648"), std::numeric_limits<int>::min()},
        {std::string("2147483648"), std::nullopt},
        {std::string("-2147483649"), std::nullopt},
        {std::string("99999999999999999999999"), std::nullopt},
        {std::string("abc"), std::nullopt},
        {std::string(""), std::nullopt},
        {std::string("+-1"), std::nullopt},
        {std::string("--1"), std::nullopt},
        {std::string("- 1"), std::nullopt},
        {1.5, std::nullopt},
        {true, std::nullopt},
        {std::any(), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        auto [ok, result, error] = convert(value, "int");
        // The label is built only for text, because any_cast<std::string> would throw on the int,
        // double, bool and empty cases.
        SCOPED_TRACE(value.has_value() && value.type() == typeid(std::string)
                         ? std::any_cast<std::string>(value)
                         : std::string("(not text)"));
        // ASSERT leaves the whole test on a wrong success flag, so the any_cast below never runs
        // on an empty result and throws bad_any_cast.
        ASSERT_EQ(ok, expected.has_value());
        if (expected) {
            EXPECT_EQ(std::any_cast<int>(result), *expected);
            EXPECT_EQ(error, "");
        } else {
            // A failed conversion gives an empty value and the message, never a partial number.
            EXPECT_FALSE(result.has_value());
            EXPECT_EQ(error, "Target 't' value not int in seg");
        }
    }
}

struct FloatCase {
    std::any value;
    std::optional<double> expected;
};

TEST(ConvertTargetValueTest, FloatParsesLikeTheStandardConversionInTheCLocale) {
    // Again a prefix is read: "1e" stops before the e and "0x" reads only the 0. Hexadecimal
    // p-exponents and infinity are accepted. Results that overflow, underflow to zero or fall to a
    // subnormal from decimal text fail, while "0e-999" is exactly zero and succeeds.
    const FloatCase cases[] = {
        {2.5, 2.5},
        {std::string("1.5e3x"), 1500.0},
        {std::string("  -0.25"), -0.25},
        {std::string("+.5"), 0.5},
        {std::string("1."), 1.0},
        {std::string("1e"), 1.0},
        {std::string("0x1p3"), 8.0},
        {std::string("0x.8"), 0.5},
        {std::string("0x"), 0.0},
        {std::string("-infinity"), -std::numeric_limits<double>::infinity()},
        {std::string("2.2250738585072014e-308"), 2.2250738585072014e-308},
        {std::string("0e-999"), 0.0},
        // Out of range: overflow, underflow to zero, and a rounded subnormal.
        {std::string("1e400"), std::nullopt},
        {std::string("1e-400"), std::nullopt},
        {std::string("1e-310"), std::nullopt},
        {std::string("0x1p2000"), std::nullopt},
        {std::string("abc"), std::nullopt},
        {std::string("."), std::nullopt},
        {std::string("+-1"), std::nullopt},
        {std::string(""), std::nullopt},
        {3, std::nullopt},
        {std::any(), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        auto [ok, result, error] = convert(value, "float");
        SCOPED_TRACE(value.has_value() && value.type() == typeid(std::string)
                         ? std::any_cast<std::string>(value)
                         : std::string("(not text)"));
        ASSERT_EQ(ok, expected.has_value());
        if (expected) {
            // Exact equality holds because each expected literal is the correctly rounded value of
            // its text.
            EXPECT_EQ(std::any_cast<double>(result), *expected);
        } else {
            EXPECT_FALSE(result.has_value());
            EXPECT_EQ(error, "Target 't' value not float in seg");
        }
    }
    // NaN is checked on its own because it never compares equal, so the table's EXPECT_EQ could
    // not hold it.
    auto [ok, nan, error] = convert(std::string("nan(x)"), "float");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(std::isnan(std::any_cast<double>(nan)));
}

// The limits of a double, and the one difference between the forms: below the
// smallest normal double a decimal text is out of range, a hexadecimal one is
// kept as written.
TEST(ConvertTargetValueTest, FloatKeepsTheLimitsOfADouble) {
    // Worked rounding: "9007199254740993" is 2^53+1, which no double holds, so it rounds to 2^53.
    // "0x1.00000000000018p0" lies halfway between two doubles and rounds to the even one,
    // 0x1.0000000000002p0. "-0x1.8p-1075" is 0.75 of denorm_min and rounds up to it. "0x1p-1075"
    // is exactly half and rounds to even zero, so it fails. "0x1p+-3" has no valid exponent, stops
    // at the p, and gives 1.
    const FloatCase cases[] = {
        {std::string("1.7976931348623157e308"), std::numeric_limits<double>::max()},
        {std::string("-1.7976931348623158e308"), -std::numeric_limits<double>::max()},
        {std::string("1.7976931348623159e308"), std::nullopt},
        {std::string("0x1.fffffffffffffp1023"), std::numeric_limits<double>::max()},
        {std::string("0x1.fffffffffffff8p1023"), std::nullopt},
        {std::string("9007199254740993"), 9007199254740992.0},
        {std::string("0x1.00000000000018p0"), 0x1.0000000000002p0},
        {std::string("0x1p-1022"), std::numeric_limits<double>::min()},
        {std::string("4.9406564584124654e-324"), std::nullopt},
        {std::string("0x1p-1074"), std::numeric_limits<double>::denorm_min()},
        {std::string("-0x1.8p-1075"), -std::numeric_limits<double>::denorm_min()},
        {std::string("0x1p-1075"), std::nullopt},
        {std::string("1E+2"), 100.0},
        {std::string("0X1P+2"), 4.0},
        {std::string("0x1p+-3"), 1.0},
        {std::string("inf"), std::numeric_limits<double>::infinity()},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(std::any_cast<std::string>(value));
        auto [ok, result, error] = convert(value, "float");
        ASSERT_EQ(ok, expected.has_value());
        if (expected) {
            EXPECT_EQ(std::any_cast<double>(result), *expected);
        }
    }
}

TEST(ConvertTargetValueTest, FloatIgnoresTheNumericLocale) {
    const char* const commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    // The old name is copied into a string because the pointer setlocale returns can be
    // overwritten by the next call.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* chosen = nullptr;
    for (const char* name : commaLocales) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    // Skipping does not depend on the locale name; a machine without any of these locales cannot
    // show the difference.
    if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    auto [ok, value, error] = convert(std::string("1.5"), "float");
    // Read in the C locale, "1,5" stops at the comma and gives 1.0, which shows the locale's
    // decimal comma was not used.
    auto [okComma, comma, errorComma] = convert(std::string("1,5"), "float");
    // Restored before any ASSERT, since an ASSERT returns early and would leave later tests in the
    // comma locale.
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::any_cast<double>(value), 1.5);
    ASSERT_TRUE(okComma);
    EXPECT_EQ(std::any_cast<double>(comma), 1.0);
}

TEST(ConvertTargetValueTest, BoolAlwaysSucceeds) {
    // Case does not matter, but no whitespace is trimmed, so " on" and "y" fall to false. Unknown
    // text gives false, not an error.
    for (const char* text : {"1", "true", "Yes", "ON", "TRUE"}) {
        auto [ok, value, error] = convert(std::string(text), "bool");
        EXPECT_TRUE(ok);
        EXPECT_TRUE(std::any_cast<bool>(value)) << text;
    }
    for (const char* text : {"0", "no", "false", "", "y", " on"}) {
        auto [ok, value, error] = convert(std::string(text), "bool");
        EXPECT_TRUE(ok);
        EXPECT_FALSE(std::any_cast<bool>(value)) << text;
    }
    EXPECT_TRUE(std::any_cast<bool>(std::get<1>(convert(true, "bool"))));
    // Among non-text inputs, only a bool passes through as itself. Int 1 and an empty value both
    // give false.
    EXPECT_FALSE(std::any_cast<bool>(std::get<1>(convert(1, "bool"))));
    EXPECT_FALSE(std::any_cast<bool>(std::get<1>(convert(std::any(), "bool"))));
}

TEST(ConvertTargetValueTest, OtherTypesKeepTheValueAndTypeNamesAreCaseSensitive) {
    // Type names the conversion does not recognise, including differently cased ones such as "Int"
    // and "FLOAT", succeed and return the value unchanged.
    auto [ok, text, error] = convert(std::string("12abc"), "Int");
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::any_cast<std::string>(text), "12abc");
    EXPECT_EQ(std::any_cast<int>(std::get<1>(convert(5, "string"))), 5);
    EXPECT_EQ(std::any_cast<std::string>(std::get<1>(convert(std::string("x"), "FLOAT"))), "x");
}

}  // namespace
}  // namespace tarvo::core

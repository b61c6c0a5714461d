// Tests readLeadingDouble, the locale-independent reader of the double a text begins with.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "leading_double.h"

namespace tarvo::core {
namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kMinNormal = std::numeric_limits<double>::min();
constexpr double kDenormMin = std::numeric_limits<double>::denorm_min();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
    const char* text;
    std::optional<double> expected;  // nothing: refused
    bool hexadecimal = false;
};

// Bit for bit, so that a wrong last digit, or the sign of a zero, shows.
void expectReads(const Case& c) {
    SCOPED_TRACE(std::string("text: \"") + c.text + "\"");
    const auto read = readLeadingDouble(c.text);
    ASSERT_EQ(read.has_value(), c.expected.has_value());
    if (!read) return;
    EXPECT_EQ(std::memcmp(&read->value, &*c.expected, sizeof(double)), 0)
        << std::hexfloat << read->value << " instead of " << *c.expected;
    EXPECT_EQ(read->hexadecimal, c.hexadecimal);
}

TEST(LeadingDoubleTest, LastDigitRoundsToNearestEven) {
    const Case cases[] = {
        // 2^53 + 1 lies halfway between two doubles: the even one wins; any digit
        // beyond the tie, however far, tips it up.
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740993.000000000000000000000000000001", 9007199254740994.0},
        {"9007199254740995", 9007199254740996.0},
        {"0.1", 0x1.999999999999ap-4},
        {"0.30000000000000004", 0x1.3333333333334p-2},
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},  // 1 + half an ulp
        {"1.00000000000000011102230246251565404236316680908203126", 0x1.0000000000001p0},
        {"0x1.00000000000008p0", 1.0, true},
        {"0x1.00000000000018p0", 0x1.0000000000002p0, true},
        {"0x1.000000000000081p0", 0x1.0000000000001p0, true},
        {"0x20000000000001", 9007199254740992.0, true},
    };
    for (const Case& c : cases) expectReads(c);
}

TEST(LeadingDoubleTest, ExponentAndHexadecimalForms) {
    const Case cases[] = {
        {"1E5", 1e5},
        {"1e+5", 1e5},
        {"25e-1", 2.5},
        {".5e1", 5.0},
        {"1e", 1.0},  // an exponent without digits is not part of the number
        {"1e+", 1.0},
        {"2e5.5", 2e5},
        {"0x1p3", 8.0, true},
        {"0X1P-2", 0.25, true},
        {"0x.8", 0.5, true},
        {"0xA.8p1", 21.0, true},
        {"0x1e5", 485.0, true},  // e is a hexadecimal digit
        {"0x1p", 1.0, true},
        // After the exponent's sign only digits may follow; the number ends before the p.
        {"0x1p+-3", 1.0, true},
        {"-0x1p3", -8.0, true},
        {"+0x.8", 0.5, true},
        // No hexadecimal digit after "0x": the zero before the x is the number.
        {"0x", 0.0},
        {"0x.", 0.0},
        {"0x.p1", 0.0},
        {"0xg", 0.0},
        {"-0x", -0.0},
    };
    for (const Case& c : cases) expectReads(c);
}

TEST(LeadingDoubleTest, LargestAndSmallestValues) {
    const Case cases[] = {
        {"1.7976931348623157e308", kMax},
        {"1.7976931348623158e308", kMax},  // still nearer the largest double than overflow
        {"1.7976931348623159e308", std::nullopt},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"1e99999999999999999999", std::nullopt},
        {"0x1.fffffffffffffp1023", kMax, true},
        {"0x1.fffffffffffff8p1023", std::nullopt},
        {"0x1p1024", std::nullopt},
        {"2.2250738585072014e-308", kMinNormal},
        {"0x1p-1022", kMinNormal, true},
        // Below the smallest normal double the value is kept, rounded or not.
        {"4.9406564584124654e-324", kDenormMin},
        {"1e-310", 1e-310},
        {"2.4703282292062328e-324", kDenormMin},
        {"0x1p-1074", kDenormMin, true},
        {"0x1.8p-1075", kDenormMin, true},
        // A nonzero text that rounds to zero is out of range; a zero is not.
        {"2.4703282292062327e-324", std::nullopt},
        {"1e-400", std::nullopt},
        {"0.000000000000000000000000000001e-300", std::nullopt},
        {"0x1p-1075", std::nullopt},
        {"0x1p-99999999999999999999", std::nullopt},
        {"0e-999", 0.0},
        {"0.0e99999999999999999999", 0.0},
        {"-0", -0.0},
        {"0x0p99999", 0.0, true},
        {"inf", kInf},
        {"-Infinity", -kInf},
        {"INFINITE", kInf},  // "inf", then other text
    };
    for (const Case& c : cases) expectReads(c);
}

TEST(LeadingDoubleTest, WhiteSpaceOneSignAndTrailingText) {
    const Case cases[] = {
        {" \t\n\v\f\r-2.5", -2.5},
        {"+.5", 0.5},
        {"1,5", 1.0},
        {"12abc", 12.0},
        {"5.", 5.0},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"-+inf", std::nullopt},
        {"- 1", std::nullopt},
        {".", std::nullopt},
        {".e1", std::nullopt},
        {"e5", std::nullopt},
        {"x1", std::nullopt},
        {"in", std::nullopt},
        {"na", std::nullopt},
        {"1\xef\xbc\x90", 1.0},  // a full-width digit is not a digit
        {"\xef\xbc\x91", std::nullopt},
    };
    for (const Case& c : cases) expectReads(c);
}

TEST(LeadingDoubleTest, NotANumberKeepsItsSign) {
    for (const char* text : {"nan", "NaN", "nan(abc)", "nan(", "nanx", " +nan"}) {
        const auto read = readLeadingDouble(text);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_TRUE(std::isnan(read->value)) << text;
        EXPECT_FALSE(std::signbit(read->value)) << text;
    }
    const auto negative = readLeadingDouble("-nan");
    ASSERT_TRUE(negative.has_value());
    EXPECT_TRUE(std::isnan(negative->value));
    EXPECT_TRUE(std::signbit(negative->value));
}

TEST(LeadingDoubleTest, EveryFormIgnoresTheNumericLocale) {
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* chosen = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma installed";
    const auto decimal = readLeadingDouble("2.5");
    const auto comma = readLeadingDouble("2,5");
    const auto hexadecimal = readLeadingDouble("0x1.8p1");
    const auto hexadecimalComma = readLeadingDouble("0x1,8p1");
    const auto refused = readLeadingDouble("1e-400");
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_TRUE(decimal && comma && hexadecimal && hexadecimalComma);
    EXPECT_EQ(decimal->value, 2.5);
    EXPECT_EQ(comma->value, 2.0);
    EXPECT_EQ(hexadecimal->value, 3.0);
    EXPECT_EQ(hexadecimalComma->value, 1.0);
    EXPECT_FALSE(refused.has_value());
}

}  // namespace
}  // namespace tarvo::core

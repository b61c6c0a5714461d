// Tests the text and truth of functor arguments.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "functors/input_value.h"

namespace tarvo::functors {
namespace {

// Ints print plainly, bools print as true or false, and doubles always print with six decimals,
// even when whole or very large.
TEST(InputValueTest, TextOfEachAlternative) {
    const std::vector<std::pair<InputValue, std::string>> cases = {
        {std::string("abc"), "abc"}, {42, "42"},          {-7, "-7"},
        {1.5, "1.500000"},           {2.0, "2.000000"},   {-0.25, "-0.250000"},
        {1e20, "100000000000000000000.000000"},           {true, "true"},
        {false, "false"},            {std::string(), ""},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(inputValueToString(value), text);
}

// Six decimals, the last one rounded from the double's exact binary value, and
// every digit of a large one.
TEST(InputValueTest, DoubleTextRoundsTheSixthDecimal) {
    // The cases cover rounding and signs. A negative zero and a tiny negative number keep their
    // minus sign, the largest double prints every integer digit, and infinity and NaN print in
    // lower case with their sign.
    const std::pair<double, const char*> cases[] = {
        {0.0000015, "0.000002"},
        {0.0000025, "0.000003"},
        {0.0000005, "0.000000"},  // just below the half in binary
        {1.0000005, "1.000001"},
        {123.4567895, "123.456789"},
        {-0.0, "-0.000000"},
        {-std::numeric_limits<double>::denorm_min(), "-0.000000"},
        {std::numeric_limits<double>::max(),
         "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
         "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
         "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
         "168738177180919299881250404026184124858368.000000"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(inputValueToString(value), text) << value;
}

TEST(InputValueTest, DoubleTextIgnoresTheNumericLocale) {
    // A comma-decimal locale, where one is installed, must not change the text.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The string is copied because setlocale may return null, and the text it returns can be
    // overwritten by the next setlocale call.
    const std::string saved = previous != nullptr ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
        // The first locale accepted stays active. If none is installed, the check runs in the
        // current locale.
        if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
    }
    EXPECT_EQ(inputValueToString(1.5), "1.500000");
    // Restoring the saved locale keeps later tests from running under a comma decimal.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// Only "", "0" and "FALSE" are false among the strings; words such as "no" and "off" are true. For
// numbers only zero is false, and NaN counts as true.
TEST(InputValueTest, TruthOfEachAlternative) {
    const std::vector<std::pair<InputValue, bool>> cases = {
        {std::string(""), false},   {std::string("0"), false}, {std::string("FALSE"), false},
        {std::string("no"), true},  {std::string("off"), true}, {std::string("x"), true},
        {0, false},                 {3, true},                  {0.0, false},
        {std::nan(""), true},       {0.1, true},                {true, true},
        {false, false},
    };
    for (const auto& [value, truth] : cases) EXPECT_EQ(inputValueToBool(value), truth);
}

}  // namespace
}  // namespace tarvo::functors

// Tests the text and truth of functor arguments.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "functors/input_value.h"

namespace tarvo::functors {
namespace {

TEST(InputValueTest, TextOfEachAlternative) {
    const std::vector<std::pair<InputValue, std::string>> cases = {
        {std::string("abc"), "abc"}, {42, "42"},          {-7, "-7"},
        {1.5, "1.500000"},           {2.0, "2.000000"},   {-0.25, "-0.250000"},
        {1e20, "100000000000000000000.000000"},           {true, "true"},
        {false, "false"},            {std::string(), ""},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(inputValueToString(value), text);
}

TEST(InputValueTest, DoubleTextIgnoresTheNumericLocale) {
    // A comma-decimal locale, where one is installed, must not change the text.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) break;
    }
    EXPECT_EQ(inputValueToString(1.5), "1.500000");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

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

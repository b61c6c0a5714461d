// The text and truth of a functor argument, independent of the locale.
// Tested by tests/core/functors/input_value_test.cpp.

#include "functors/input_value.h"

#include <fmt/format.h>

#include "tarvo/utils.h"

namespace tarvo::functors {
namespace {

// std::to_string(double) honours LC_NUMERIC; {fmt} writes the same fixed
// six-decimal text with a point whatever the locale.
std::string fixedSixDecimals(double value) { return fmt::format("{:.6f}", value); }

struct ToText {
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(int number) const { return std::to_string(number); }
    std::string operator()(double number) const { return fixedSixDecimals(number); }
    std::string operator()(bool flag) const { return flag ? "true" : "false"; }
};

struct ToBool {
    bool operator()(const std::string& text) const {
        const std::string lowered = core::toLower(text);
        return !(lowered.empty() || lowered == "0" || lowered == "false");
    }
    bool operator()(int number) const { return number != 0; }
    bool operator()(double number) const { return !(number == 0.0); }
    bool operator()(bool flag) const { return flag; }
};

}  // namespace

std::string inputValueToString(const InputValue& value) { return std::visit(ToText{}, value); }

bool inputValueToBool(const InputValue& value) { return std::visit(ToBool{}, value); }

}  // namespace tarvo::functors

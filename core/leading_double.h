// readLeadingDouble: the double a text begins with, read the same whatever the process locale.
// Tested by tests/core/leading_double_test.cpp.

#pragma once

#include <optional>
#include <string_view>

namespace tarvo::core {

struct LeadingDouble {
    double value;
    // Written in hexadecimal ("0x..."), whose digits convert exactly unless they
    // exceed the precision.
    bool hexadecimal;
};

// Leading white space, one optional sign, then the longest prefix that reads as
// a double in the C locale's syntax: decimal with an optional exponent,
// hexadecimal after "0x" with an optional binary exponent, infinity and
// not-a-number. Nothing when no number begins the text, when a second sign
// follows the first, or when the number is out of range: a finite text that
// overflows, or one with a nonzero digit that rounds to zero. A nonzero result
// below the smallest normal double is kept.
std::optional<LeadingDouble> readLeadingDouble(std::string_view text);

}  // namespace tarvo::core

// The text and truth of a functor argument, independent of the locale.
// Tested by tests/core/functors/input_value_test.cpp.

#pragma once

#include <string>

#include "tarvo/types.h"

namespace tarvo::functors {

// Text of a functor argument: integers in decimal, doubles in fixed notation with
// six decimals ("1.500000"), booleans as "true"/"false". Independent of the locale.
std::string inputValueToString(const InputValue& value);

// Truth of a functor argument: texts "", "0" and "false" (any case) are false.
bool inputValueToBool(const InputValue& value);

}  // namespace tarvo::functors

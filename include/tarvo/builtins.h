// registerBuiltins: the built-in functors and segmenters.
// Tested by tests/core/builtins_test.cpp.

#pragma once

#include "tarvo/export.h"

namespace tarvo::core {

class Registry;

// Registers the eight built-in functors and the three built-in segmenters.
TARVO_API void registerBuiltins(Registry& registry);

}  // namespace tarvo::core

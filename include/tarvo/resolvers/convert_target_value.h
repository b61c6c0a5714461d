// convertTargetValue: a text parsed into the type a segment target declares.
// Tested by tests/core/resolvers/convert_target_value_test.cpp.
#pragma once

#include <any>
#include <string>
#include <tuple>

#include "tarvo/export.h"

namespace tarvo::core {

// Converts one value extracted from a location to the type a target declares
// ("int", "float", "bool"; any other type keeps the value). Text is read without
// regard to the process locale. Returns success, the converted value and, on
// failure, the reason naming the target and `where` the value came from.
TARVO_API std::tuple<bool, std::any, std::string> convertTargetValue(const std::any& value,
                                                                     const std::string& type,
                                                                     const std::string& targetName,
                                                                     const std::string& where);

// The same conversion of a text, which is parsed where it stands and kept
// itself where the type keeps the text.
TARVO_API std::tuple<bool, std::any, std::string> convertTargetValue(std::string&& text,
                                                                     const std::string& type,
                                                                     const std::string& targetName,
                                                                     const std::string& where);

}  // namespace tarvo::core

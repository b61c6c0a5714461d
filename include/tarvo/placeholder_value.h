// PlaceholderValue: an explicit placeholder held in a context while a location is formatted.
// Tested by tests/core/records_test.cpp and tests/core/resolvers/segment_formatting_test.cpp.

#pragma once

#include <string>
#include <utility>

#include "tarvo/export.h"

namespace tarvo {

// An explicit placeholder, held in a context while a location is formatted.
class TARVO_API PlaceholderValue {
public:
    PlaceholderValue() = default;
    PlaceholderValue(std::string value) : value_(std::move(value)) {}  // NOLINT: implicit by design

    const std::string& value() const { return value_; }
    std::string toString() const { return value_; }

private:
    std::string value_;
};

}  // namespace tarvo

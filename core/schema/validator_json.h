// toValidatorJson: a schema document in the validator's JSON model.
// Tested by tests/core/schema/schema_validator_test.cpp.

#pragma once

#include "tarvo/json_value.h"
#include <nlohmann/json.hpp>

namespace tarvo::core {

// A schema document in the validator's JSON model, keeping the distinction
// between signed, unsigned and floating-point numbers.
nlohmann::json toValidatorJson(const Json::Value& value);

}  // namespace tarvo::core

// SchemaValidator: schema documents checked against a small subset of JSON Schema.
// Tested by tests/core/schema/schema_validator_test.cpp.

#pragma once

#include <string>

#include "tarvo/json_value.h"
#include <nlohmann/json.hpp>

#include "tarvo/export.h"

namespace tarvo::core {

// Checks schema documents against a small subset of JSON Schema: a string
// "uid" always, plus the JSON Schema's "required" members and the "type" of
// its "properties". Everything else a JSON Schema may say is ignored.
class TARVO_API SchemaValidator {
public:
    // Reads a strict JSON file (no comments). On failure the JSON Schema held
    // before stays in effect and the failure is logged.
    bool loadSchema(const std::string& path);

    // On failure `error` receives the reason; on success it is left untouched.
    bool validate(const Json::Value& document, std::string& error) const;

    // True once any load succeeded, also after a later failed one.
    bool isLoaded() const;

private:
    nlohmann::json schema_;
    bool loaded_ = false;
};

}  // namespace tarvo::core

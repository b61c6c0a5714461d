// toValidatorJson: a schema document in the validator's JSON model.
// Tested by tests/core/schema/schema_validator_test.cpp.

#include "schema/validator_json.h"

#include <cstdint>

namespace tarvo::core {

// Recurses once per level of nesting, so the stack grows with the depth of the document.
nlohmann::json toValidatorJson(const Json::Value& value) {
    switch (value.type()) {
        // Each number keeps its jsoncpp kind: intValue becomes a signed 64-bit value and uintValue
        // an unsigned one, so the validator sees the number type the parser chose.
        case Json::intValue:
            return static_cast<std::int64_t>(value.asInt64());
        case Json::uintValue:
            return static_cast<std::uint64_t>(value.asUInt64());
        case Json::realValue:
            return value.asDouble();
        case Json::stringValue:
            return value.asString();
        case Json::booleanValue:
            return value.asBool();
        case Json::arrayValue: {
            nlohmann::json array = nlohmann::json::array();
            for (const Json::Value& element : value) array.push_back(toValidatorJson(element));
            return array;
        }
        case Json::objectValue: {
            nlohmann::json object = nlohmann::json::object();
            // Members are copied by name, each looked up again with value[name]; the object keeps
            // them in its own key order.
            for (const std::string& name : value.getMemberNames()) object[name] = toValidatorJson(value[name]);
            return object;
        }
        // Null, and any type not listed above, becomes JSON null.
        default:
            return nullptr;
    }
}

}  // namespace tarvo::core

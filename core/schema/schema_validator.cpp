// SchemaValidator: schema documents checked against a small subset of JSON Schema.
// Tested by tests/core/schema/schema_validator_test.cpp.

#include "tarvo/schema/schema_validator.h"

#include <fstream>
#include <utility>

#include "schema/validator_json.h"
#include "tarvo/blocking_work.h"
#include "tarvo/logging.h"

namespace tarvo::core {
namespace {

// Checks schema documents against a JSON Schema file that loadSchema reads once and keeps in
// schema_. validate converts a Json::Value document to nlohmann::json and requires an object with
// a string "uid". It then checks that each string listed in the schema's top-level "required" is
// present, and that each top-level property with a "type" has a matching value. Nothing below the
// top level of the document is checked.
bool hasJsonType(const nlohmann::json& value, const std::string& typeName) {
    if (typeName == "string") return value.is_string();
    if (typeName == "object") return value.is_object();
    if (typeName == "array") return value.is_array();
    if (typeName == "boolean") return value.is_boolean();
    // Whole numbers are not told apart from fractions for "integer".
    if (typeName == "number" || typeName == "integer") return value.is_number();
    // An unrecognized type name, such as "null" or a misspelling, accepts any value.
    return true;
}

bool checkRequired(const nlohmann::json& schema, const nlohmann::json& document, std::string& error) {
    // A schema without a "required" array imposes nothing. Non-string entries in it are skipped.
    if (!schema.is_object() || !schema.contains("required") || !schema["required"].is_array()) return true;
    for (const nlohmann::json& name : schema["required"]) {
        // The first missing field stops the check and is the only one reported.
        if (name.is_string() && !document.contains(name.get<std::string>())) {
            error = "Missing required field: " + name.get<std::string>();
            return false;
        }
    }
    return true;
}

bool checkPropertyTypes(const nlohmann::json& schema, const nlohmann::json& document, std::string& error) {
    if (!schema.is_object() || !schema.contains("properties") || !schema["properties"].is_object()) {
        return true;
    }
    for (const auto& [name, property] : schema["properties"].items()) {
        // A property is skipped when its schema is not an object, when the document lacks it, or
        // when it declares no type.
        if (!property.is_object() || !document.contains(name) || !property.contains("type")) continue;
        // A "type" given as an array, such as ["string","null"], makes get throw. validate catches
        // that and reports it as a validation error.
        const std::string typeName = property["type"].get<std::string>();
        if (!hasJsonType(document[name], typeName)) {
            error = "Field '" + name + "' should be of type " + typeName;
            return false;
        }
    }
    return true;
}

}  // namespace

bool SchemaValidator::loadSchema(const std::string& path) {
    const auto logger = getLogger("tarvo.schema_loader");
    nlohmann::json schema;
    {
        // Read into a value of its own: the validator is set only once the file is.
        const BlockingWork reading;
        std::ifstream file(path);
        // On any failure the method returns false before schema_ and loaded_ are touched, so a
        // schema loaded earlier stays in use.
        if (!file.is_open()) {
            logger->error("Could not open schema file: {}", path);
            return false;
        }
        try {
            schema = nlohmann::json::parse(file);
        } catch (const nlohmann::json::parse_error& e) {
            logger->error("Failed to parse schema file {}: {}", path, e.what());
            return false;
        }
    }
    schema_ = std::move(schema);
    loaded_ = true;
    logger->info("Loaded JSON Schema from: {}", path);
    return true;
}

bool SchemaValidator::validate(const Json::Value& document, std::string& error) const {
    if (!loaded_) {
        error = "No schema loaded for validation";
        return false;
    }
    try {
        // The conversion may throw. The catch below turns that into an error message and false.
        const nlohmann::json converted = toValidatorJson(document);
        if (!converted.is_object()) {
            error = "Document must be a JSON object";
            return false;
        }
        if (!converted.contains("uid") || !converted["uid"].is_string()) {
            error = "Document must have a string 'uid' field";
            return false;
        }
        // The checks run in order and stop at the first failure, so error holds only that one
        // message.
        return checkRequired(schema_, converted, error) && checkPropertyTypes(schema_, converted, error);
    } catch (const std::exception& e) {
        error = "Validation error: " + std::string(e.what());
        return false;
    }
}

bool SchemaValidator::isLoaded() const { return loaded_; }

}  // namespace tarvo::core

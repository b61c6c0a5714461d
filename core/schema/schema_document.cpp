// The document-level parts of a schema file: description, configuration, merges.
// Tested by tests/core/schema/schema_document_test.cpp.

#include "schema/schema_document.h"

#include <optional>
#include <vector>

namespace tarvo::core {
namespace {

// Text of a string member, or nothing when the member is absent or of another kind.
std::optional<std::string> stringMember(const Json::Value& object, const char* key) {
    if (object.isMember(key) && object[key].isString()) return object[key].asString();
    return std::nullopt;
}

// A string "extends" wins over "inherits"; when "extends" is absent or not a string, "inherits" is
// used, and when neither is a string the description has no parent.
std::optional<std::string> parentUid(const Json::Value& document) {
    if (auto extends = stringMember(document, "extends")) return extends;
    return stringMember(document, "inherits");
}

std::vector<std::string> functorUids(const Json::Value& document) {
    std::vector<std::string> uids;
    if (!document.isMember("functors") || !document["functors"].isArray()) return uids;
    // Each entry is either a bare uid string or an object carrying "uid"; any other entry,
    // including an object without "uid", is skipped, so the list may be shorter than the array.
    for (const Json::Value& functor : document["functors"]) {
        if (functor.isString()) {
            uids.push_back(functor.asString());
        } else if (functor.isObject() && functor.isMember("uid")) {
            uids.push_back(functor["uid"].asString());
        }
    }
    return uids;
}

VariableMap functorAliases(const Json::Value& document) {
    VariableMap aliases;
    // A missing or non-object "aliases" member gives an empty map rather than an error.
    if (!document.isMember("aliases") || !document["aliases"].isObject()) return aliases;
    const Json::Value& members = document["aliases"];
    for (const std::string& alias : members.getMemberNames()) {
        aliases[alias] = members[alias].asString();
    }
    return aliases;
}

// Every filter value is held as text, whatever its JSON type, because filters
// are matched as regular expressions.
std::vector<Context> contextFilters(const Json::Value& document) {
    std::vector<Context> filters;
    if (!document.isMember("context_filters") || !document["context_filters"].isArray()) {
        return filters;
    }
    for (const Json::Value& element : document["context_filters"]) {
        Context filter;
        for (const std::string& key : element.getMemberNames()) {
            filter[key] = element[key].asString();
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

std::any contextValue(const Json::Value& value) {
    if (value.isString()) return value.asString();
    if (value.isInt()) return value.asInt();
    if (value.isBool()) return value.asBool();
    if (value.isNumeric()) return value.asDouble();
    if (value.isObject()) return jsonToContext(value);
    // Only arrays (nulls are dropped by jsonToContext) reach here; strings are kept and other
    // elements are skipped, so ["a", 1, "b"] gives {"a", "b"}.
    std::vector<std::string> texts;
    for (const Json::Value& element : value) {
        if (element.isString()) texts.push_back(element.asString());
    }
    return texts;
}

}  // namespace

TarvoSchemaInfo parseSchemaInfo(const Json::Value& document, const std::string& path) {
    TarvoSchemaInfo info;
    info.path = path;
    // get supplies empty text when a member is absent, so a document without "uid", "root_path",
    // "pattern" or "segmenter" still yields a description with those fields empty.
    info.uid = document.get("uid", "").asString();
    info.root_path = document.get("root_path", "").asString();
    info.path_pattern = document.get("pattern", "").asString();
    info.segmenter_uid = document.get("segmenter", "").asString();
    info.extends = parentUid(document);
    info.functor_uids = functorUids(document);
    info.functor_aliases = functorAliases(document);
    info.context_filters = contextFilters(document);
    return info;
}

TarvoConfig parseConfig(const Json::Value& config) {
    TarvoConfig result;
    // A "config" that is not an object yields the default configuration, and so does any option it
    // leaves out.
    if (!config.isObject()) return result;
    if (config.isMember("case_sensitive")) result.case_sensitive = config["case_sensitive"].asBool();
    if (config.isMember("variables")) result.global_variables = jsonToContext(config["variables"]);
    if (config.isMember("functor_variables")) {
        result.functor_variables = jsonToContext(config["functor_variables"]);
    }
    if (config.isMember("placeholder_variables")) {
        result.placeholder_variables = jsonToContext(config["placeholder_variables"]);
    }
    return result;
}

Context jsonToContext(const Json::Value& value) {
    Context context;
    if (!value.isObject()) return context;
    for (const std::string& key : value.getMemberNames()) {
        const Json::Value& member = value[key];
        // A null member is left out entirely, so the key is absent from the Context rather than
        // holding an empty value.
        if (member.isNull()) continue;
        context[key] = contextValue(member);
    }
    return context;
}

Json::Value mergeJsonObjects(const Json::Value& base, const Json::Value& overlay) {
    Json::Value result = base;
    // A non-object overlay has nothing to merge and leaves the base as it was.
    if (!overlay.isObject()) return result;
    // An object overlay replaces a non-object base outright.
    if (!base.isObject()) return overlay;
    for (const std::string& key : overlay.getMemberNames()) {
        const Json::Value& incoming = overlay[key];
        // Only members that are objects on both sides merge recursively: base {"a":{"x":1,"y":2}}
        // with overlay {"a":{"y":3}} gives {"a":{"x":1,"y":3}}, while arrays are replaced whole.
        if (result.isMember(key) && result[key].isObject() && incoming.isObject()) {
            result[key] = mergeJsonObjects(result[key], incoming);
        } else {
            result[key] = incoming;
        }
    }
    return result;
}

}  // namespace tarvo::core

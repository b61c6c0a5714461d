// The document-level parts of a schema file: description, configuration, merges.
// Tested by tests/core/schema/schema_document_test.cpp.

#pragma once

#include <string>

#include "tarvo/json_value.h"

#include "tarvo/schema.h"
#include "tarvo/types.h"

// Readers of the document-level parts of a schema file. They keep no state and
// do not log; a value of the wrong kind for a conversion raises Json::LogicError,
// which reaches the caller.
namespace tarvo::core {

// The description of a schema: uid, root, pattern, segmenter, parent, functors,
// aliases and context filters. `endpoints` stays empty (the schema builder
// fills it from the segment tree).
TarvoSchemaInfo parseSchemaInfo(const Json::Value& document, const std::string& path);

// The "config" object; anything but an object gives the default configuration.
TarvoConfig parseConfig(const Json::Value& config);

// A JSON object as a Context: whole numbers in the 32-bit range become int,
// arrays keep only their strings, null members are dropped. A non-object gives
// an empty Context.
Context jsonToContext(const Json::Value& value);

// Deep merge into a new value: the overlay's members win, objects present on
// both sides merge member by member, everything else is replaced.
Json::Value mergeJsonObjects(const Json::Value& base, const Json::Value& overlay);

}  // namespace tarvo::core

// PreparedDocument: what storing a schema document works out from the document alone.
// Tested by tests/core/schema/file_schema_loader_test.cpp.

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tarvo/json_value.h"

#include "tarvo/schema.h"

namespace tarvo::core {

// The description, fingerprint and parent of a document as the loader stores
// it. Worked out while the files are read, where the document needs no
// changes before it is stored, so that installing it is only bookkeeping.
struct PreparedDocument {
    TarvoSchemaInfo info;
    // Of the document with the path of its file: builds of other documents are stale.
    std::uint64_t fingerprint = 0;
    std::optional<std::string> parent;

    static PreparedDocument of(const Json::Value& doc, const std::string& path);
};

// The uid a document extends ("extends", else "inherits"), when it names one.
std::optional<std::string> parentOf(const Json::Value& doc);

}  // namespace tarvo::core

// walkSchemaFiles: the schema files below a search directory, skipping what cannot be listed.
// Tested by tests/core/schema/discovery_faults_test.cpp.

#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

namespace tarvo::core {

// Logs at warning level that `path` cannot be read, and why.
void reportUnreadable(const std::filesystem::path& path, const std::error_code& error);

using SchemaFileVisitor = std::function<void(const std::filesystem::path&)>;

// Calls `visit` for every "*.tarvo" regular file (or link to one) below
// `directory`. Links to directories are not followed. Within one directory the
// files are visited before its subdirectories are opened. An entry or directory
// that cannot be read (a link loop, no permission, gone since it was listed) is
// logged at warning level with its path and the reason, and skipped alone.
void walkSchemaFiles(const std::filesystem::path& directory, const SchemaFileVisitor& visit);

}  // namespace tarvo::core

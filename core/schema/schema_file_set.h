// SchemaFileSet: the schema files of one load, read and parsed ahead, with the files their imports name.
// Tested by tests/core/schema/file_schema_loader_test.cpp and discovery_faults_test.cpp.

#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarvo/json_value.h"

#include "schema/prepared_document.h"

namespace tarvo::core {

// Everything a load needs from the file system, gathered before the load
// changes anything: the loader reads it inside a BlockingWork scope, where
// nothing another thread may touch is at hand, and loads the documents
// afterwards without another look at the disk. Each file is read once
// however many files import it.
class SchemaFileSet {
public:
    // Every "*.tarvo" file below the search directories, in the order they
    // are found, and every file their imports reach.
    static SchemaFileSet discover(const std::vector<std::string>& searchPath);
    // One file and every file its imports reach.
    static SchemaFileSet readFile(const std::string& path, const std::vector<std::string>& searchPath);

    // The files found below the search directories, imports aside.
    const std::vector<std::string>& discovered() const { return discovered_; }
    // The document of a file read here; null when it could not be read or parsed.
    const Json::Value& document(const std::string& path) const;

    // A file as it was read: its document (null when it could not be read or
    // parsed), its canonical path, and what storing the document works out,
    // when it is stored as read (no imports to merge, no root path to
    // rewrite) and declares a schema.
    struct ParsedFile {
        Json::Value document;
        std::string canonical;
        std::optional<PreparedDocument> prepared;
    };
    // What loading a file needs, taken from the set: the document is moved
    // out when no import names it (a file is loaded once per load, and only
    // imports need its document again), and the prepared description always.
    ParsedFile extractForLoading(const std::string& path);
    // The path of a file read here with its links and dot segments resolved,
    // which tells two names of one file apart from two files.
    const std::string& canonical(const std::string& path) const;
    // The file that the import `name` in the file at `importer` names; empty
    // when there is none.
    const std::string& importTarget(const std::string& importer, const std::string& name) const;

private:
    explicit SchemaFileSet(const std::vector<std::string>& searchPath) : searchPath_(searchPath) {}

    // Reads `path` and, one after another, the files its imports name.
    void readWithImports(const std::string& path);
    // Finds the files the imports of `path` name; those not read yet go to `pending`.
    void findImports(const std::string& path, const Json::Value& document, std::vector<std::string>& pending);
    std::string locateImport(const std::string& importer, const std::string& name) const;

    std::vector<std::string> searchPath_;
    std::vector<std::string> discovered_;
    std::unordered_map<std::string, ParsedFile> files_;
    std::map<std::pair<std::string, std::string>, std::string> imports_;
    std::set<std::string> imported_;
};

// The first search directory that holds `name` + ".tarvo"; empty when none does.
std::string findSchemaFileIn(const std::string& name, const std::vector<std::string>& searchPath);

}  // namespace tarvo::core

// SchemaLoad: one load of schema files already read, into the tables it is given, with what the registry must be told.
// Tested by tests/core/schema/file_schema_loader_test.cpp, discovery_faults_test.cpp and refused_allocations/.

#pragma once

#include <set>
#include <string>

#include "tarvo/json_value.h"

#include "environment.h"
#include "schema/prepared_document.h"
#include "schema/registry_updates.h"
#include "schema/stored_schemas.h"

namespace tarvo::core {

class SchemaFileSet;

// What a first load stored, in tables of its own, and what the registry must
// be told of it.
struct LoadedSchemas {
    StoredSchemas schemas;
    RegistryUpdates::Described registryUpdates;
};

// Loads documents read ahead (a SchemaFileSet): their imports first, then what
// they declare and the schema they describe. It works only on what it is
// given, the tables it adds to and the environment its root paths expand
// with, and reaches no registry: what the registry must be told is recorded
// for the loader to apply. So a first load, given tables of its own, can run
// whole while other threads use the loader and its registry. A load that
// fails part-way leaves the tables with what it stored until then.
class SchemaLoad {
public:
    // A load that adds to `stored` (the loader's tables, or a first load's own).
    SchemaLoad(StoredSchemas& stored, EnvironmentCopy environment);
    SchemaLoad(const SchemaLoad&) = delete;
    SchemaLoad& operator=(const SchemaLoad&) = delete;

    // Every file found below the search directories, in the order found.
    void loadDiscovered(SchemaFileSet& files);
    // A file and, before it, the files its imports name that are not stored.
    // A file that fails is logged and leaves what it loaded before it; an
    // allocation refused ends the load instead, as no later file would fare better.
    void loadFile(const std::string& path, SchemaFileSet& files);
    // Fills the empty fields of each description that extends another from
    // its parent's, one level.
    void resolveInheritance();
    // Records the functors and segmenters a document declares.
    void declareComponents(const Json::Value& doc);

    // Ends the load, making the registry's copy of the descriptions stored.
    RegistryUpdates::Described finish() &&;

private:
    // Loads the imports of a document that are not stored and merges them in.
    void mergeImports(Json::Value& doc, const std::string& path, SchemaFileSet& files);
    void storeSchema(const std::string& path, Json::Value doc, PreparedDocument prepared);
    // Environment variables expanded; a relative directory made absolute
    // against the directory of the file that names it.
    std::string rewriteRootPath(const std::string& rootPath, const std::string& filePath) const;

    StoredSchemas& stored_;
    RegistryUpdates registryUpdates_;
    const EnvironmentCopy environment_;
    // Canonical paths of the files whose load is under way: an import of one
    // of them is a cycle and is merged without being loaded again.
    std::set<std::string> filesBeingLoaded_;
};

}  // namespace tarvo::core

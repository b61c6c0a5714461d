// FileSchemaLoader: discovery on TARVO_SCHEMA_PATH, imports, inheritance, match and builds.
// Tested by tests/core/schema/file_schema_loader_test.cpp and discovery_faults_test.cpp.

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "tarvo/export.h"
#include "tarvo/iloader.h"
#include "tarvo/registry.h"
#include "tarvo/schema.h"
#include "tarvo/schema/schema_validator.h"

namespace tarvo::core {

class RegexEngine;
class DescriptionIndex;
class RootIndex;
class SchemaFileSet;
class StagedRegistryChanges;
struct PreparedDocument;

// Finds the schema files on TARVO_SCHEMA_PATH, reads them with their imports,
// registers what they declare, and builds schemas on demand. A bad file is
// logged and skipped; it never stops discovery.
class TARVO_API FileSchemaLoader : public ILoader {
public:
    explicit FileSchemaLoader(Registry& registry);
    ~FileSchemaLoader() override;

    void preload() override;
    std::vector<TarvoSchemaInfo> match(const std::optional<std::string>& uid_pattern,
                                       const std::optional<std::string>& path,
                                       const std::optional<Context>& context) const override;
    TarvoSchemaInfo loadInfo(const std::string& uid) const override;
    std::shared_ptr<TarvoSchema> loadSchema(const std::string& uid) override;
    std::vector<std::string> availableSchema() const override;
    // As loadSchema, but a schema that fails to build is logged once with its
    // file and uid and then gives null, for this and every later call, until
    // its documents change.
    std::shared_ptr<TarvoSchema> tryLoadSchema(const std::string& uid);

    // As match, without copying: the stored descriptions themselves, valid while
    // the loader lives and loads nothing further.
    std::vector<std::reference_wrapper<const TarvoSchemaInfo>> matchDescriptions(
        const std::optional<std::string>& uid_pattern, const std::optional<std::string>& path,
        const std::optional<Context>& context) const;

    void discoverFiles();
    void resolveInheritance();
    bool matchUidPattern(const std::string& uid, const std::string& pattern) const;
    TarvoSchema buildSchema(const std::string& uid);
    // The stored document of a uid (imports merged, root path rewritten), or null.
    const Json::Value* getMergedDoc(const std::string& uid) const;

    // Reads the file and what it imports, then loads them.
    void loadFileInfo(const std::string& path);
    void registerComponents(const Json::Value& doc);

    static Json::Value parseJson5File(const std::string& path);
    static std::filesystem::path findSchemaFile(const std::string& name);

private:
    // The files below the search directories, read and parsed; none when the
    // search path is not set.
    std::optional<SchemaFileSet> readSearchPath();
    void preloadOverStored();
    // A first load made in a loader of its own, which tells the registry
    // nothing; null when the search path is not set.
    std::unique_ptr<FileSchemaLoader> stageSearchPath();
    // Takes over what a staged load stored, and tells the registry. Its tables
    // are taken whole when this loader stores nothing yet; else they are added
    // one by one and inheritance is left to resolve again (false).
    bool installStaged(FileSchemaLoader& staged);
    void addStaged(FileSchemaLoader& staged);
    bool storesNothing() const;
    void installDiscovered(SchemaFileSet& files);
    // Loads a file already read: its imports first, then what it declares.
    void installFile(const std::string& path, SchemaFileSet& files);
    void processImports(Json::Value& doc, const std::string& path, SchemaFileSet& files);
    void storeSchema(const std::string& path, Json::Value doc, PreparedDocument prepared);
    void rememberPath(const std::string& uid, const std::string& path);
    std::string pathOf(const std::string& uid) const;
    // The documents a build of uid would come from; none when uid is not stored.
    std::optional<SchemaSource> sourceOf(const std::string& uid) const;
    bool isCurrentBuild(const std::string& uid, const std::optional<SchemaSource>& source) const;
    void cacheBuild(const std::string& uid, std::shared_ptr<TarvoSchema> schema,
                    const std::optional<SchemaSource>& source);
    bool isBeingLoaded(const std::string& canonicalFile) const;
    // The document merged under its parent's stored document (one level); none
    // when it names no parent that is stored.
    std::optional<Json::Value> withParentDocument(const Json::Value& doc, const std::string& uid) const;

    Registry& registry;
    std::map<std::string, std::string> schemaPaths;
    std::map<std::string, TarvoSchemaInfo> schemaInfos;
    std::map<std::string, Json::Value> mergedDocs;
    SchemaValidator validator;
    bool preloaded = false;
    // Fingerprints of the stored documents with their files, by uid: a cached
    // build of other documents is stale. Each with the parent its document
    // names, which every build check needs.
    struct StoredDocument {
        std::uint64_t fingerprint = 0;
        std::optional<std::string> parent;
        // What tryLoadSchema last answered, right while neither the descriptions
        // nor the registry's cached builds have changed since.
        struct Answer {
            bool known = false;
            std::uint64_t infosGeneration = 0;
            std::uint64_t cacheGeneration = 0;
            std::weak_ptr<TarvoSchema> schema;
        };
        Answer lastAnswer;
    };
    // What tryLoadSchema answers, found without the answers it remembers.
    std::shared_ptr<TarvoSchema> checkedBuild(const std::string& uid);
    std::shared_ptr<TarvoSchema> rememberAnswer(const std::string& uid, std::shared_ptr<TarvoSchema> schema);
    std::unordered_map<std::string, StoredDocument> storedDocuments;
    // How many uids name each path in schemaPaths, so that an import can ask
    // whether its file is loaded without visiting every uid.
    std::map<std::string, std::size_t> storedPathCounts;
    // Canonical paths of the files whose load is under way: an import of one of
    // them is a cycle and is merged without being loaded again.
    std::set<std::string> filesBeingLoaded;
    // Path patterns and context filters, compiled once each across calls of match.
    std::unique_ptr<RegexEngine> patterns;
    // Finds the schemas whose root can hold a location; rebuilt when the
    // descriptions change, which `infosGeneration` counts.
    std::unique_ptr<RootIndex> rootIndex;
    // The descriptions by uid and in precedence order; rebuilt as the root index is.
    std::unique_ptr<DescriptionIndex> descriptionIndex;
    std::uint64_t infosGeneration = 0;
    // Set while the loader stages a load: what it would tell the registry is
    // kept here instead.
    std::unique_ptr<StagedRegistryChanges> stagedChanges;
    // The environment as the staged load began, which its root paths expand.
    std::optional<std::unordered_map<std::string, std::string>> stagedEnvironment;
};

}  // namespace tarvo::core

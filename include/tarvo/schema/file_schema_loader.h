// FileSchemaLoader: discovery on TARVO_SCHEMA_PATH, imports, inheritance, match and builds.
// Tested by tests/core/schema/file_schema_loader_test.cpp, discovery_faults_test.cpp and refused_allocations/.

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarvo/json_value.h"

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
class SchemaLoad;
class StoredSchemas;
struct LoadedSchemas;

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

    // Loads every file below the search directories over what is stored.
    void discoverFiles();
    // Fills the empty fields of each stored description that extends another
    // from its parent's, and registers the descriptions it changed.
    void resolveInheritance();
    bool matchUidPattern(const std::string& uid, const std::string& pattern) const;
    TarvoSchema buildSchema(const std::string& uid);
    // The stored document of a uid (imports merged, root path rewritten), or null.
    const Json::Value* getMergedDoc(const std::string& uid) const;

    // Reads the file and what it imports, then loads them.
    void loadFileInfo(const std::string& path);
    // Registers the functors and segmenters a document declares, without code.
    void registerComponents(const Json::Value& doc);

    static Json::Value parseJson5File(const std::string& path);
    static std::filesystem::path findSchemaFile(const std::string& name);

private:
    // The files below the search directories, read and parsed; none when the
    // search path is not set.
    std::optional<SchemaFileSet> readFilesOnSearchPath();
    // A first load, made whole while the files are read; another load may
    // have stored documents or finished meanwhile.
    void loadFirst();
    // Files loaded one by one before: the search path is loaded over them.
    void preloadOverStored();
    // Runs `steps` (loading files, resolving inheritance, declaring
    // components) over the stored tables in place, then tells the registry
    // what they recorded, however the steps end.
    void runOverStored(const std::function<void(SchemaLoad&)>& steps);
    // Installs a first load: its tables are absorbed (swapped in when nothing
    // is stored, which is then the answer), and the registry is told what the
    // load recorded for it.
    bool installFirstLoad(LoadedSchemas& loaded);
    // The documents a build of uid would come from; none when uid is not stored.
    std::optional<SchemaSource> sourceOf(const std::string& uid) const;
    bool isCurrentBuild(const std::string& uid, const std::optional<SchemaSource>& source) const;
    void cacheBuild(const std::string& uid, std::shared_ptr<TarvoSchema> schema,
                    const std::optional<SchemaSource>& source);
    // The document merged under its parent's stored document (one level); none
    // when it names no parent that is stored.
    std::optional<Json::Value> withParentDocument(const Json::Value& doc, const std::string& uid) const;
    // What tryLoadSchema answers, found without the answers it remembers.
    std::shared_ptr<TarvoSchema> checkedBuild(const std::string& uid);
    std::shared_ptr<TarvoSchema> rememberAnswer(const std::string& uid, std::shared_ptr<TarvoSchema> schema);

    Registry& registry;
    std::unique_ptr<StoredSchemas> stored;
    SchemaValidator validator;
    bool preloaded = false;
    // What tryLoadSchema last answered for a stored uid, right while neither
    // the descriptions nor the registry's cached builds have changed since.
    struct BuildAnswer {
        std::uint64_t infosGeneration = 0;
        std::uint64_t cacheGeneration = 0;
        std::weak_ptr<TarvoSchema> schema;
    };
    std::unordered_map<std::string, BuildAnswer> lastAnswers;
    // Path patterns and context filters, compiled once each across calls of match.
    std::unique_ptr<RegexEngine> patterns;
    // Finds the schemas whose root can hold a location; rebuilt when the
    // descriptions change, which `infosGeneration` counts.
    std::unique_ptr<RootIndex> rootIndex;
    // The descriptions by uid and in precedence order; rebuilt as the root index is.
    std::unique_ptr<DescriptionIndex> descriptionIndex;
    std::uint64_t infosGeneration = 0;
};

}  // namespace tarvo::core

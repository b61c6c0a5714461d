#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "tarvo/export.h"
#include "tarvo/iloader.h"
#include "tarvo/registry.h"
#include "tarvo/schema.h"
#include "tarvo/schema/schema_validator.h"

namespace tarvo::core {

class RegexEngine;
class RootIndex;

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

    void loadFileInfo(const std::string& path);
    void processImports(Json::Value& doc, const std::string& path);
    void registerComponents(const Json::Value& doc);

    static Json::Value parseJson5File(const std::string& path);
    static std::filesystem::path findSchemaFile(const std::string& name);

private:
    void storeSchema(const std::string& path, const Json::Value& doc);
    bool isBeingLoaded(const std::filesystem::path& file) const;
    // The document merged under its parent's stored document (one level).
    Json::Value withParentDocument(const Json::Value& doc, const std::string& uid) const;

    Registry& registry;
    std::map<std::string, std::string> schemaPaths;
    std::map<std::string, TarvoSchemaInfo> schemaInfos;
    std::map<std::string, Json::Value> mergedDocs;
    SchemaValidator validator;
    bool preloaded = false;
    // Canonical paths of the files whose load is under way: an import of one of
    // them is a cycle and is merged without being loaded again.
    std::set<std::string> filesBeingLoaded;
    // Path patterns and context filters, compiled once each across calls of match.
    std::unique_ptr<RegexEngine> patterns;
    // Finds the schemas whose root can hold a location; rebuilt when the
    // descriptions change, which `infosGeneration` counts.
    std::unique_ptr<RootIndex> rootIndex;
    std::uint64_t infosGeneration = 0;
};

}  // namespace tarvo::core

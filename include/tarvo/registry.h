// Registry: the named catalogues of functors, segmenters and schemas, with their caches.
// Tested by tests/core/registry_test.cpp.

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/ifunctor.h"
#include "tarvo/isegmenter.h"
#include "tarvo/resource.h"
#include "tarvo/schema.h"

namespace tarvo::core {

// What a built schema came from: fingerprints of its stored document (with the
// file it was read from) and of the document it extends (0 when none). A build
// of other documents is stale.
struct SchemaSource {
    std::uint64_t document = 0;
    std::uint64_t parent = 0;
    bool operator==(const SchemaSource& other) const {
        return document == other.document && parent == other.parent;
    }
    bool operator!=(const SchemaSource& other) const { return !(*this == other); }
};

// Catalogue of functors, segmenters and schemas, keyed by uid, with caches of the
// instances and built schemas it handed out. Not guarded: callers serialise all use
// of one registry, including the instances it caches.
class TARVO_API Registry {
public:
    // The registry of that name, created on first request and kept until the
    // process ends.
    static Registry& instance(const std::string& name);

    // A registry of its own that starts with the built-in functors and segmenters.
    explicit Registry(const std::string& name);
    // Inline so that every binary that holds a registry releases it with its own
    // copy of the containers' code.
    ~Registry() = default;

    const std::string& name() const;

    // Replaces the description; an empty factory keeps a factory registered earlier.
    // Instances already cached stay cached.
    void registerFunctor(const TarvoFunctorInfo& info,
                         std::function<std::shared_ptr<IFunctor>()> factory);
    // By uid, then by short name or alias, then by "prefix.name" where the prefix is
    // the module or the package.
    std::optional<TarvoFunctorInfo> getFunctorInfo(const std::string& name) const;
    // The cached instance, or the factory's product (a null product is cached too).
    std::shared_ptr<IFunctor> getFunctor(const std::string& name);
    std::vector<std::string> getAllFunctorUids() const;

    void registerSegmenter(const ExternalResource& info,
                           std::function<std::shared_ptr<ISegmenter>()> factory);
    std::optional<ExternalResource> getSegmenterInfo(const std::string& name) const;
    std::shared_ptr<ISegmenter> getSegmenter(const std::string& name);

    void registerSchema(const TarvoSchemaInfo& info);
    // As registerSchema for each description of `infos`, which it takes over
    // without copying; `repeated` names the uids that were registered more
    // than once on their way into `infos`, each warned about as registerSchema
    // would have.
    void registerSchemas(std::map<std::string, TarvoSchemaInfo> infos, const std::vector<std::string>& repeated);
    void cacheSchema(const std::string& uid, std::shared_ptr<TarvoSchema> schema);
    // As above, remembering where the build came from. A null schema records a
    // build of that source that failed, so that it is not tried again.
    void cacheSchema(const std::string& uid, std::shared_ptr<TarvoSchema> schema,
                     const SchemaSource& source);
    // Where the cached build (or failed attempt) of uid came from, when known.
    std::optional<SchemaSource> getSchemaSource(const std::string& uid) const;
    // Forgets the cached build of uid when it came from another document than
    // the one with this fingerprint.
    void dropStaleSchema(const std::string& uid, std::uint64_t document);
    std::optional<TarvoSchemaInfo> getSchemaInfo(const std::string& uid) const;
    std::shared_ptr<TarvoSchema> getSchema(const std::string& uid) const;
    // Changes whenever a cached build or its source is stored or forgotten, so
    // that a caller may keep what it read until then.
    std::uint64_t schemaCacheGeneration() const { return schemaCacheGeneration_; }

    // Forgets everything, built-ins included.
    void clear();
    // Forgets instances and built schemas; descriptions and factories stay.
    void clearCache();

private:
    std::string name_;
    std::map<std::string, TarvoFunctorInfo> functorInfos_;
    std::map<std::string, std::shared_ptr<IFunctor>> functorInstances_;
    // Names that reached a cached instance, with that instance.
    std::map<std::string, std::shared_ptr<IFunctor>> functorsByName_;
    std::map<std::string, std::function<std::shared_ptr<IFunctor>()>> functorFactories_;
    std::map<std::string, ExternalResource> segmenterInfos_;
    std::map<std::string, std::shared_ptr<ISegmenter>> segmenterInstances_;
    std::map<std::string, std::shared_ptr<ISegmenter>> segmentersByName_;
    std::map<std::string, std::function<std::shared_ptr<ISegmenter>()>> segmenterFactories_;
    std::map<std::string, TarvoSchemaInfo> schemaInfos_;
    // Asked for every candidate schema of every operation: hashed, not ordered.
    std::unordered_map<std::string, std::shared_ptr<TarvoSchema>> schemaCache_;
    std::unordered_map<std::string, SchemaSource> schemaSources_;
    std::uint64_t schemaCacheGeneration_ = 0;
};

}  // namespace tarvo::core

// Registry: the named catalogues of functors, segmenters and schemas, with their caches.
// Tested by tests/core/registry_test.cpp.

#include "tarvo/registry.h"

#include <mutex>
#include <utility>

#include "tarvo/builtins.h"
#include "tarvo/logging.h"

namespace tarvo::core {
namespace {

using RegistryMap = std::map<std::string, std::unique_ptr<Registry>>;

// Named registries must outlive every user, static destructors of other units
// included, so the map is never freed.
RegistryMap& namedRegistries() {
    static RegistryMap* const registries = new RegistryMap();
    return *registries;
}

std::mutex registriesMutex;

std::shared_ptr<spdlog::logger> registryLogger() { return getLogger("tarvo"); }

void warnOverwritten(const std::string& uid) {
    registryLogger()->warn("Schema '{}' is being overwritten with new metadata", uid);
}

// "module.name" or "package.name": the part before the last dot is the prefix.
struct QualifiedName {
    std::string prefix;
    std::string shortName;
};

std::optional<QualifiedName> splitQualified(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    return QualifiedName{name.substr(0, dot), name.substr(dot + 1)};
}

bool hasPrefix(const ExternalResource& info, const std::string& prefix) {
    return info.module == prefix || info.package == prefix;
}

bool namedAs(const ExternalResource& info, const std::string& name) { return info.name == name; }

bool namedAs(const TarvoFunctorInfo& info, const std::string& name) {
    if (info.name == name) return true;
    for (const auto& alias : info.aliases) {
        if (alias == name) return true;
    }
    return false;
}

// Exact uid, then short name (and alias), then qualified name; the walks run in
// ascending uid order so the first match is deterministic.
template <typename Info>
const Info* findInfo(const std::map<std::string, Info>& infos, const std::string& name) {
    if (auto exact = infos.find(name); exact != infos.end()) return &exact->second;
    const auto qualified = splitQualified(name);
    for (const auto& [uid, info] : infos) {
        if (!qualified) {
            if (namedAs(info, name)) return &info;
        } else if (namedAs(info, qualified->shortName) && hasPrefix(info, qualified->prefix)) {
            return &info;
        }
    }
    return nullptr;
}

template <typename Info>
std::optional<Info> copyOf(const Info* info) {
    if (info == nullptr) return std::nullopt;
    return *info;
}

template <typename Info, typename Factory>
void storeResource(std::map<std::string, Info>& infos, std::map<std::string, Factory>& factories,
                   const Info& info, Factory factory, const char* kind) {
    auto logger = registryLogger();
    if (infos.count(info.uid) != 0) logger->debug("{} '{}' metadata updated", kind, info.uid);
    infos[info.uid] = info;
    // A description re-registered without code (as schema files declare them)
    // must not discard a working factory.
    if (factory) {
        factories[info.uid] = std::move(factory);
    } else {
        factories.try_emplace(info.uid);
    }
}

// The raw name is looked up in the cache first, then the uid it resolves to. A
// name that reached a cached instance is remembered in `byName`, so that the
// next look-up is one search: what a name resolves to changes only when a
// description is registered or the caches are cleared, and those forget what
// was remembered.
template <typename Instance, typename Info>
std::shared_ptr<Instance> obtainInstance(
    const std::string& name, std::map<std::string, std::shared_ptr<Instance>>& instances,
    std::map<std::string, std::shared_ptr<Instance>>& byName,
    const std::map<std::string, std::function<std::shared_ptr<Instance>()>>& factories,
    const std::map<std::string, Info>& infos, const char* kind) {
    if (auto remembered = byName.find(name); remembered != byName.end()) return remembered->second;
    const auto remember = [&](const std::shared_ptr<Instance>& instance) {
        byName.emplace(name, instance);
        return instance;
    };
    if (auto cached = instances.find(name); cached != instances.end()) return remember(cached->second);
    const Info* info = findInfo(infos, name);
    const std::string& uid = info != nullptr ? info->uid : name;
    if (auto cached = instances.find(uid); cached != instances.end()) return remember(cached->second);

    const auto factory = factories.find(uid);
    if (factory == factories.end()) {
        registryLogger()->warn("No factory for {}: {}", kind, name);
        return nullptr;
    }
    if (!factory->second) {
        registryLogger()->error("Null factory for {}: {} (resolved: {})", kind, name, uid);
        return nullptr;
    }
    // The factory may register resources itself, so the uid is kept apart from
    // the description it came from.
    const std::string resolved = uid;
    auto product = factory->second();
    instances[resolved] = product;
    return product;
}

}  // namespace

Registry& Registry::instance(const std::string& name) {
    std::lock_guard<std::mutex> lock(registriesMutex);
    RegistryMap& registries = namedRegistries();
    auto found = registries.find(name);
    if (found == registries.end()) {
        found = registries.emplace(name, std::make_unique<Registry>(name)).first;
    }
    return *found->second;
}

Registry::Registry(const std::string& name) : name_(name) { registerBuiltins(*this); }

const std::string& Registry::name() const { return name_; }

void Registry::registerFunctor(const TarvoFunctorInfo& info,
                               std::function<std::shared_ptr<IFunctor>()> factory) {
    functorsByName_.clear();
    storeResource(functorInfos_, functorFactories_, info, std::move(factory), "Functor");
}

std::optional<TarvoFunctorInfo> Registry::getFunctorInfo(const std::string& name) const {
    return copyOf(findInfo(functorInfos_, name));
}

std::shared_ptr<IFunctor> Registry::getFunctor(const std::string& name) {
    return obtainInstance(name, functorInstances_, functorsByName_, functorFactories_, functorInfos_,
                          "functor");
}

std::vector<std::string> Registry::getAllFunctorUids() const {
    std::vector<std::string> uids;
    uids.reserve(functorInfos_.size());
    for (const auto& entry : functorInfos_) uids.push_back(entry.first);
    return uids;
}

void Registry::registerSegmenter(const ExternalResource& info,
                                 std::function<std::shared_ptr<ISegmenter>()> factory) {
    segmentersByName_.clear();
    storeResource(segmenterInfos_, segmenterFactories_, info, std::move(factory), "Segmenter");
}

std::optional<ExternalResource> Registry::getSegmenterInfo(const std::string& name) const {
    return copyOf(findInfo(segmenterInfos_, name));
}

std::shared_ptr<ISegmenter> Registry::getSegmenter(const std::string& name) {
    return obtainInstance(name, segmenterInstances_, segmentersByName_, segmenterFactories_,
                          segmenterInfos_, "segmenter");
}

void Registry::registerSchema(const TarvoSchemaInfo& info) {
    if (schemaInfos_.count(info.uid) != 0) {
        warnOverwritten(info.uid);
    }
    schemaInfos_[info.uid] = info;
}

// Taken over whole when none is registered yet, as after a first load.
void Registry::registerSchemas(std::map<std::string, TarvoSchemaInfo> infos,
                               const std::vector<std::string>& repeated) {
    for (const std::string& uid : repeated) warnOverwritten(uid);
    if (schemaInfos_.empty()) {
        schemaInfos_.swap(infos);
        return;
    }
    while (!infos.empty()) {
        auto node = infos.extract(infos.begin());
        auto registered = schemaInfos_.find(node.key());
        if (registered == schemaInfos_.end()) {
            schemaInfos_.insert(std::move(node));
            continue;
        }
        warnOverwritten(node.key());
        registered->second = std::move(node.mapped());
    }
}

void Registry::cacheSchema(const std::string& uid, std::shared_ptr<TarvoSchema> schema) {
    schemaCache_[uid] = std::move(schema);
    schemaSources_.erase(uid);
    ++schemaCacheGeneration_;
}

void Registry::cacheSchema(const std::string& uid, std::shared_ptr<TarvoSchema> schema,
                           const SchemaSource& source) {
    schemaCache_[uid] = std::move(schema);
    schemaSources_[uid] = source;
    ++schemaCacheGeneration_;
}

std::optional<SchemaSource> Registry::getSchemaSource(const std::string& uid) const {
    auto found = schemaSources_.find(uid);
    if (found == schemaSources_.end()) return std::nullopt;
    return found->second;
}

void Registry::dropStaleSchema(const std::string& uid, std::uint64_t document) {
    auto found = schemaSources_.find(uid);
    if (found == schemaSources_.end() || found->second.document == document) return;
    schemaSources_.erase(found);
    schemaCache_.erase(uid);
    ++schemaCacheGeneration_;
}

std::optional<TarvoSchemaInfo> Registry::getSchemaInfo(const std::string& uid) const {
    auto found = schemaInfos_.find(uid);
    if (found == schemaInfos_.end()) return std::nullopt;
    return found->second;
}

std::shared_ptr<TarvoSchema> Registry::getSchema(const std::string& uid) const {
    auto found = schemaCache_.find(uid);
    return found == schemaCache_.end() ? nullptr : found->second;
}

void Registry::clear() {
    clearCache();
    functorInfos_.clear();
    functorFactories_.clear();
    schemaInfos_.clear();
    segmenterInfos_.clear();
    segmenterFactories_.clear();
}

void Registry::clearCache() {
    functorsByName_.clear();
    segmentersByName_.clear();
    functorInstances_.clear();
    schemaCache_.clear();
    schemaSources_.clear();
    ++schemaCacheGeneration_;
    segmenterInstances_.clear();
}

}  // namespace tarvo::core

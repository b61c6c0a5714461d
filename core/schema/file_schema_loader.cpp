// FileSchemaLoader: discovery on TARVO_SCHEMA_PATH, imports, inheritance, match and builds.
// Tested by tests/core/schema/file_schema_loader_test.cpp and discovery_faults_test.cpp.

#include "tarvo/schema/file_schema_loader.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "tarvo/blocking_work.h"
#include "tarvo/logging.h"
#include "tarvo/schema/json5_reader.h"
#include "tarvo/utils.h"
#include "environment.h"
#include "schema/schema_document.h"
#include "regex_engine.h"
#include "schema/description_index.h"
#include "schema/root_index.h"
#include "schema/schema_builder.h"
#include "schema/prepared_document.h"
#include "schema/schema_file_set.h"
#include "schema/staged_registry_changes.h"

namespace fs = std::filesystem;

namespace tarvo::core {
namespace {

constexpr const char* kLoggerName = "tarvo.schema_loader";
constexpr int kJson5DepthLimit = 100;

std::shared_ptr<spdlog::logger> logger() { return getLogger(kLoggerName); }

// The search directories in order. An empty entry names no directory: it is
// never read as the working directory, neither by discovery nor by imports.
std::vector<std::string> searchPathEntries() {
    const char* value = environmentValue("TARVO_SCHEMA_PATH");
    if (value == nullptr) return {};
    std::vector<std::string> entries = splitString(value, ':');
    entries.erase(std::remove(entries.begin(), entries.end(), std::string()), entries.end());
    return entries;
}

// Environment variables expanded (from `environment` when given); a relative
// directory made absolute against the directory of the file that names it.
// URIs and absolute paths stay as written.
std::string rewriteRootPath(const std::string& rootPath, const std::string& filePath,
                            const std::unordered_map<std::string, std::string>* environment) {
    const std::string text =
        environment ? expandEnvironmentVariables(rootPath, *environment) : expandEnvironmentVariables(rootPath);
    if (text.find("://") != std::string::npos) return text;
    const fs::path root(text);
    if (root.has_root_directory()) return text;
    return fs::absolute(fs::path(filePath).parent_path() / root).lexically_normal().string();
}

Language languageOf(const Json::Value& declaration) {
    if (!declaration.isMember("language") || !declaration["language"].isString()) {
        return Language::Other;
    }
    const std::string text = declaration["language"].asString();
    if (text == "python") return Language::Python;
    if (text == "javascript") return Language::JavaScript;
    return Language::Other;
}

void fillResource(ExternalResource& resource, const Json::Value& declaration) {
    resource.uid = declaration.get("uid", "").asString();
    resource.name = declaration.get("name", "").asString();
    resource.module = declaration.get("module", "").asString();
    resource.package = declaration.get("package", "tarvo").asString();
    if (resource.uid.empty()) resource.uid = resource.module + "." + resource.name;
}

TarvoFunctorInfo functorDeclaration(const Json::Value& declaration) {
    TarvoFunctorInfo info;
    fillResource(info, declaration);
    info.language = languageOf(declaration);
    if (declaration.isMember("aliases") && declaration["aliases"].isArray()) {
        for (const Json::Value& alias : declaration["aliases"]) info.aliases.push_back(alias.asString());
    }
    return info;
}

// "a.b.Split" names module a.b and package a; a string without a dot names nothing.
std::optional<ExternalResource> segmenterDeclaration(const Json::Value& declaration) {
    ExternalResource resource;
    if (declaration.isString()) {
        const std::string text = declaration.asString();
        const auto dot = text.rfind('.');
        if (dot == std::string::npos) return std::nullopt;
        resource.uid = text;
        resource.name = text.substr(dot + 1);
        resource.module = text.substr(0, dot);
        resource.package = resource.module.substr(0, resource.module.find('.'));
        return resource;
    }
    if (declaration.isObject()) {
        fillResource(resource, declaration);
        return resource;
    }
    return std::nullopt;
}

// Copies the members of `from` that `into` lacks; `into` becomes an object if it is not one.
void addMissingMembers(Json::Value& into, const Json::Value& from) {
    if (!into.isObject()) into = Json::Value(Json::objectValue);
    for (const std::string& name : from.getMemberNames()) {
        if (!into.isMember(name)) into[name] = from[name];
    }
}

void mergeImportedConfig(Json::Value& config, const Json::Value& imported) {
    if (!config.isObject()) config = Json::Value(Json::objectValue);
    for (const std::string& name : imported.getMemberNames()) {
        const Json::Value& value = imported[name];
        if (name == "variables" || name == "functor_variables" || name == "placeholder_variables") {
            if (value.isObject()) addMissingMembers(config[name], value);
        } else if (!config.isMember(name)) {
            config[name] = value;
        }
    }
}

// The importing document wins over its imports, and an earlier import over a later one.
void mergeImport(Json::Value& doc, const Json::Value& imported) {
    for (const char* key : {"templates", "aliases"}) {
        if (imported.isMember(key) && imported[key].isObject()) addMissingMembers(doc[key], imported[key]);
    }
    if (imported.isMember("config") && imported["config"].isObject()) {
        mergeImportedConfig(doc["config"], imported["config"]);
    }
}

bool pathPatternAccepts(RegexEngine& patterns, const std::string& pattern, const std::string& location) {
    if (pattern.empty()) return true;
    try {
        return patterns.search(pattern, location, kRegexCasePrefix);
    } catch (const std::regex_error&) {
        return false;
    }
}

bool filterEntryHolds(RegexEngine& patterns, const Context& context, const std::string& keyPath,
                      const std::any& patternValue) {
    std::any value;
    try {
        value = getNestedValue(context, keyPath);
    } catch (const std::out_of_range&) {
        return false;
    }
    const auto* text = std::any_cast<std::string>(&value);
    const auto* pattern = std::any_cast<std::string>(&patternValue);
    if (text == nullptr || pattern == nullptr) return false;
    try {
        return patterns.match(*pattern, *text);
    } catch (const std::regex_error&) {
        return *text == *pattern;
    }
}

bool contextFilterAccepts(RegexEngine& patterns, const Context& filter, const Context& context) {
    return std::all_of(filter.begin(), filter.end(), [&](const auto& entry) {
        return filterEntryHolds(patterns, context, entry.first, entry.second);
    });
}

bool contextAccepts(RegexEngine& patterns, const TarvoSchemaInfo& info, const Context& context) {
    return std::any_of(info.context_filters.begin(), info.context_filters.end(),
                       [&](const Context& filter) { return contextFilterAccepts(patterns, filter, context); });
}

// What a load read or staged and did not keep is many small allocations;
// freeing it touches nothing shared.
template <typename Owner>
void freeOutsideLock(Owner owned) {
    const BlockingWork freeing;
    owned = Owner();
}

// Removes a file from the set of loads under way when its load ends, however it ends.
class LoadingMark {
public:
    LoadingMark(std::set<std::string>& loading, std::string file) : loading_(loading), file_(std::move(file)) {
        loading_.insert(file_);
    }
    ~LoadingMark() { loading_.erase(file_); }
    LoadingMark(const LoadingMark&) = delete;
    LoadingMark& operator=(const LoadingMark&) = delete;

private:
    std::set<std::string>& loading_;
    std::string file_;
};

}  // namespace

FileSchemaLoader::FileSchemaLoader(Registry& registry)
    : registry(registry),
      patterns(std::make_unique<RegexEngine>()),
      rootIndex(std::make_unique<RootIndex>()),
      descriptionIndex(std::make_unique<DescriptionIndex>()) {}

FileSchemaLoader::~FileSchemaLoader() = default;

// The files are read with no shared state at hand (another thread may use
// this loader meanwhile, when the host lets its lock go for the reading), and
// installed after. A load that finished meanwhile is kept as it is: its
// descriptions may be in use by the call that made it. A first load is made
// whole while the files are read, in a loader of its own, so that installing
// it swaps tables instead of building them while other threads wait.
void FileSchemaLoader::preload() {
    if (preloaded) return;
    if (!storesNothing()) {
        preloadOverStored();
        return;
    }
    std::unique_ptr<FileSchemaLoader> staged = stageSearchPath();
    if (!preloaded) {
        if (!staged || !installStaged(*staged)) resolveInheritance();
        preloaded = true;
    }
    freeOutsideLock(std::move(staged));
}

// Files loaded one by one before: each discovered file is installed over them.
void FileSchemaLoader::preloadOverStored() {
    std::optional<SchemaFileSet> files = readSearchPath();
    if (!preloaded) {
        if (files) installDiscovered(*files);
        resolveInheritance();
        preloaded = true;
    }
    freeOutsideLock(std::move(files));
}

void FileSchemaLoader::discoverFiles() {
    std::optional<SchemaFileSet> files = readSearchPath();
    if (files) installDiscovered(*files);
    freeOutsideLock(std::move(files));
}

std::optional<SchemaFileSet> FileSchemaLoader::readSearchPath() {
    if (environmentValue("TARVO_SCHEMA_PATH") == nullptr) {
        logger()->warn("TARVO_SCHEMA_PATH environment variable not set");
        return std::nullopt;
    }
    // Read here, since the environment belongs to the host as much as to us.
    const std::vector<std::string> searchPath = searchPathEntries();
    const BlockingWork reading;
    return SchemaFileSet::discover(searchPath);
}

std::unique_ptr<FileSchemaLoader> FileSchemaLoader::stageSearchPath() {
    if (environmentValue("TARVO_SCHEMA_PATH") == nullptr) {
        logger()->warn("TARVO_SCHEMA_PATH environment variable not set");
        return nullptr;
    }
    const std::vector<std::string> searchPath = searchPathEntries();
    std::unordered_map<std::string, std::string> environment = environmentNow();
    const BlockingWork staging;
    auto staged = std::make_unique<FileSchemaLoader>(registry);
    staged->stagedChanges = std::make_unique<StagedRegistryChanges>();
    staged->stagedEnvironment = std::move(environment);
    SchemaFileSet files = SchemaFileSet::discover(searchPath);
    staged->installDiscovered(files);
    staged->resolveInheritance();
    staged->stagedChanges->describe(staged->schemaInfos);
    return staged;
}

bool FileSchemaLoader::installStaged(FileSchemaLoader& staged) {
    for (const auto& [uid, document] : staged.storedDocuments) registry.dropStaleSchema(uid, document.fingerprint);
    staged.stagedChanges->tell(registry);
    ++infosGeneration;
    if (!storesNothing()) {
        addStaged(staged);
        return false;
    }
    schemaPaths.swap(staged.schemaPaths);
    schemaInfos.swap(staged.schemaInfos);
    mergedDocs.swap(staged.mergedDocs);
    storedDocuments.swap(staged.storedDocuments);
    storedPathCounts.swap(staged.storedPathCounts);
    return true;
}

// Only when another load stored documents here while this one was staged,
// which the hosts that let their lock go for the reading never do.
void FileSchemaLoader::addStaged(FileSchemaLoader& staged) {
    for (auto& [uid, info] : staged.schemaInfos) {
        rememberPath(uid, staged.schemaPaths[uid]);
        storedDocuments[uid] = std::move(staged.storedDocuments[uid]);
        mergedDocs[uid] = std::move(staged.mergedDocs[uid]);
        schemaInfos[uid] = std::move(info);
    }
}

bool FileSchemaLoader::storesNothing() const {
    return schemaPaths.empty() && schemaInfos.empty() && mergedDocs.empty() && storedDocuments.empty() &&
           storedPathCounts.empty();
}

void FileSchemaLoader::installDiscovered(SchemaFileSet& files) {
    for (const std::string& path : files.discovered()) installFile(path, files);
    logger()->info("Discovered {} schema files", schemaPaths.size());
}

void FileSchemaLoader::loadFileInfo(const std::string& path) {
    const std::vector<std::string> searchPath = searchPathEntries();
    std::optional<SchemaFileSet> files = [&] {
        const BlockingWork reading;
        return SchemaFileSet::readFile(path, searchPath);
    }();
    installFile(path, *files);
    freeOutsideLock(std::move(files));
}

void FileSchemaLoader::installFile(const std::string& path, SchemaFileSet& files) {
    SchemaFileSet::Load load = files.take(path);
    LoadingMark mark(filesBeingLoaded, std::move(load.canonical));
    try {
        Json::Value doc = std::move(load.document);
        if (doc.isNull()) return;
        std::optional<PreparedDocument>& prepared = load.prepared;
        processImports(doc, path, files);
        registerComponents(doc);
        if (!doc.isMember("uid") || !doc["uid"].isString()) return;
        if (doc.isMember("root_path") && doc["root_path"].isString()) {
            doc["root_path"] = rewriteRootPath(doc["root_path"].asString(), path,
                                               stagedEnvironment ? &*stagedEnvironment : nullptr);
        }
        if (!prepared) prepared = PreparedDocument::of(doc, path);
        storeSchema(path, std::move(doc), std::move(*prepared));
    } catch (const std::exception& error) {
        logger()->error("Error loading {}: {}", path, error.what());
    }
}

void FileSchemaLoader::storeSchema(const std::string& path, Json::Value doc, PreparedDocument prepared) {
    TarvoSchemaInfo info = std::move(prepared.info);
    if (info.extends && !info.extends->empty()) {
        auto parent = schemaInfos.find(*info.extends);
        if (parent != schemaInfos.end()) {
            if (info.segmenter_uid.empty()) info.segmenter_uid = parent->second.segmenter_uid;
            if (info.root_path.empty()) info.root_path = parent->second.root_path;
            if (info.path_pattern.empty()) info.path_pattern = parent->second.path_pattern;
        }
    }
    const std::string uid = info.uid;
    rememberPath(uid, path);
    ++infosGeneration;
    const std::uint64_t fingerprint = prepared.fingerprint;
    storedDocuments[uid] = StoredDocument{fingerprint, std::move(prepared.parent), {}};
    mergedDocs[uid] = std::move(doc);
    if (stagedChanges) {
        stagedChanges->registerSchema(uid);
    } else {
        registry.dropStaleSchema(uid, fingerprint);
        registry.registerSchema(info);
    }
    schemaInfos[uid] = std::move(info);
    logger()->debug("Registered schema: {} from {}", uid, path);
}

void FileSchemaLoader::rememberPath(const std::string& uid, const std::string& path) {
    auto previous = schemaPaths.find(uid);
    if (previous != schemaPaths.end()) {
        auto count = storedPathCounts.find(previous->second);
        if (count != storedPathCounts.end() && --count->second == 0) storedPathCounts.erase(count);
    }
    schemaPaths[uid] = path;
    ++storedPathCounts[path];
}

Json::Value FileSchemaLoader::parseJson5File(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream.is_open()) {
        logger()->error("Could not open file: {}", path);
        return Json::Value();
    }
    Json::Value doc;
    std::string error;
    if (!parseJson5(stream, doc, &error, kJson5DepthLimit)) {
        logger()->error("JSON5 parse error in {}: {}", path, error);
        return Json::Value();
    }
    return doc;
}

bool FileSchemaLoader::isBeingLoaded(const std::string& canonicalFile) const {
    return filesBeingLoaded.count(canonicalFile) > 0;
}

void FileSchemaLoader::processImports(Json::Value& doc, const std::string& path, SchemaFileSet& files) {
    if (!doc.isMember("import") || !doc["import"].isArray()) return;
    const Json::Value imports = doc["import"];
    for (const Json::Value& element : imports) {
        const std::string name = element.asString();
        const std::string& target = files.importTarget(path, name);
        if (target.empty()) {
            logger()->warn("Import not found: {} (from {})", name, path);
            continue;
        }
        if (storedPathCounts.count(target) == 0 && !isBeingLoaded(files.canonical(target))) {
            logger()->debug("Importing: {} -> {}", name, target);
            installFile(target, files);
        }
        mergeImport(doc, files.document(target));
    }
}

void FileSchemaLoader::registerComponents(const Json::Value& doc) {
    auto log = logger();
    if (doc.isMember("functors") && doc["functors"].isArray()) {
        for (const Json::Value& declaration : doc["functors"]) {
            if (!declaration.isObject()) continue;
            const TarvoFunctorInfo info = functorDeclaration(declaration);
            if (stagedChanges) {
                stagedChanges->declareFunctor(info);
            } else {
                registry.registerFunctor(info, FunctorFactory());
            }
            log->debug("Registered functor: {} ({})", info.uid, info.name);
        }
    }
    if (doc.isMember("segmenters") && doc["segmenters"].isArray()) {
        for (const Json::Value& declaration : doc["segmenters"]) {
            const auto resource = segmenterDeclaration(declaration);
            if (!resource) continue;
            if (stagedChanges) {
                stagedChanges->declareSegmenter(*resource);
            } else {
                registry.registerSegmenter(*resource, SegmenterFactory());
            }
            log->debug("Registered segmenter: {} ({})", resource->uid, resource->name);
        }
    }
}

fs::path FileSchemaLoader::findSchemaFile(const std::string& name) {
    return findSchemaFileIn(name, searchPathEntries());
}

void FileSchemaLoader::resolveInheritance() {
    auto log = logger();
    for (auto& [uid, info] : schemaInfos) {
        if (!info.extends || info.extends->empty()) continue;
        const std::string parentUid = *info.extends;
        auto parent = schemaInfos.find(parentUid);
        if (parent == schemaInfos.end()) {
            log->warn("Parent schema '{}' not found for '{}'", parentUid, uid);
            continue;
        }
        // A copy, since a schema may name itself as its parent.
        const TarvoSchemaInfo from = parent->second;
        bool anyEmpty = false;
        auto inherit = [&anyEmpty](auto& field, const auto& value) {
            if (!field.empty()) return;
            anyEmpty = true;
            field = value;
        };
        inherit(info.segmenter_uid, from.segmenter_uid);
        inherit(info.root_path, from.root_path);
        inherit(info.path_pattern, from.path_pattern);
        inherit(info.functor_uids, from.functor_uids);
        inherit(info.functor_aliases, from.functor_aliases);
        inherit(info.endpoints, from.endpoints);
        if (!anyEmpty) continue;
        ++infosGeneration;
        if (stagedChanges) {
            stagedChanges->registerSchema(uid);
        } else {
            registry.registerSchema(info);
        }
        log->debug("Resolved inheritance for '{}' from '{}'", uid, parentUid);
    }
}

std::vector<TarvoSchemaInfo> FileSchemaLoader::match(const std::optional<std::string>& uid_pattern,
                                                     const std::optional<std::string>& path,
                                                     const std::optional<Context>& context) const {
    const auto found = matchDescriptions(uid_pattern, path, context);
    return {found.begin(), found.end()};
}

std::vector<std::reference_wrapper<const TarvoSchemaInfo>> FileSchemaLoader::matchDescriptions(
    const std::optional<std::string>& uid_pattern, const std::optional<std::string>& path,
    const std::optional<Context>& context) const {
    // The segmenters looked up are held until the call ends, whatever the
    // registry does meanwhile; most schemas share a few of them.
    std::vector<std::shared_ptr<ISegmenter>> segmenters;
    segmenters.reserve(4);
    const auto segmenterNamed = [&](const std::string& name) -> const ISegmenter* {
        std::shared_ptr<ISegmenter> segmenter = registry.getSegmenter(name);
        if (std::find(segmenters.begin(), segmenters.end(), segmenter) == segmenters.end()) {
            segmenters.push_back(segmenter);
        }
        return segmenter.get();
    };
    const bool literal = uid_pattern && !hasGlobWildcard(*uid_pattern);
    // A uid without wildcards names its few candidates, already in precedence
    // order; a location's candidates come from its root, in uid order.
    std::vector<const TarvoSchemaInfo*> rooted;
    const bool sorted = literal || !path;
    if (!sorted) rooted = rootIndex->candidates(schemaInfos, infosGeneration, *path, segmenterNamed);
    const std::vector<const TarvoSchemaInfo*>& candidates =
        literal  ? descriptionIndex->withUid(schemaInfos, infosGeneration, *uid_pattern)
        : !path ? descriptionIndex->inPrecedence(schemaInfos, infosGeneration)
                : rooted;
    std::vector<std::reference_wrapper<const TarvoSchemaInfo>> selected;
    for (const TarvoSchemaInfo* info : candidates) {
        if (!literal && uid_pattern && !globMatch(*uid_pattern, info->uid)) continue;
        if (path) {
            if (!info->root_path.empty()) {
                const ISegmenter* segmenter = segmenterNamed(info->segmenter_uid);
                if (segmenter != nullptr && !segmenter->matchesRoot(info->root_path, *path)) continue;
            }
            if (!pathPatternAccepts(*patterns, info->path_pattern, *path)) continue;
        }
        if (context && !contextAccepts(*patterns, *info, *context)) continue;
        selected.emplace_back(*info);
    }
    if (!sorted) std::sort(selected.begin(), selected.end(), schemaInfoPrecedes);
    return selected;
}

bool FileSchemaLoader::matchUidPattern(const std::string& uid, const std::string& pattern) const {
    return globMatch(pattern, uid);
}

TarvoSchemaInfo FileSchemaLoader::loadInfo(const std::string& uid) const {
    auto found = schemaInfos.find(uid);
    if (found == schemaInfos.end()) throw std::invalid_argument("Schema UID '" + uid + "' not found");
    return found->second;
}

std::vector<std::string> FileSchemaLoader::availableSchema() const {
    std::vector<std::string> uids;
    uids.reserve(schemaInfos.size());
    for (const auto& entry : schemaInfos) uids.push_back(entry.first);
    return uids;
}

const Json::Value* FileSchemaLoader::getMergedDoc(const std::string& uid) const {
    auto found = mergedDocs.find(uid);
    return found == mergedDocs.end() ? nullptr : &found->second;
}

std::shared_ptr<TarvoSchema> FileSchemaLoader::loadSchema(const std::string& uid) {
    const std::optional<SchemaSource> source = sourceOf(uid);
    if (auto cached = registry.getSchema(uid)) {
        if (isCurrentBuild(uid, source)) return cached;
    }
    auto schema = std::make_shared<TarvoSchema>(buildSchema(uid));
    cacheBuild(uid, schema, source);
    return schema;
}

std::shared_ptr<TarvoSchema> FileSchemaLoader::tryLoadSchema(const std::string& uid) {
    auto stored = storedDocuments.find(uid);
    if (stored != storedDocuments.end()) {
        const StoredDocument::Answer& last = stored->second.lastAnswer;
        if (last.known && last.infosGeneration == infosGeneration &&
            last.cacheGeneration == registry.schemaCacheGeneration()) {
            return last.schema.lock();
        }
    }
    return rememberAnswer(uid, checkedBuild(uid));
}

std::shared_ptr<TarvoSchema> FileSchemaLoader::checkedBuild(const std::string& uid) {
    const std::optional<SchemaSource> source = sourceOf(uid);
    auto cached = registry.getSchema(uid);
    if (cached && isCurrentBuild(uid, source)) return cached;
    // Without a build, a source on record is a build of these documents that failed.
    if (!cached && source && registry.getSchemaSource(uid) == source) return nullptr;
    try {
        auto schema = std::make_shared<TarvoSchema>(buildSchema(uid));
        cacheBuild(uid, schema, source);
        return schema;
    } catch (const std::exception& error) {
        logger()->error("Schema '{}' from {} cannot be built: {}", uid, pathOf(uid), error.what());
        if (source) registry.cacheSchema(uid, nullptr, *source);
        return nullptr;
    }
}

// Looked up again: a build may have loaded further documents meanwhile.
std::shared_ptr<TarvoSchema> FileSchemaLoader::rememberAnswer(const std::string& uid,
                                                              std::shared_ptr<TarvoSchema> schema) {
    auto stored = storedDocuments.find(uid);
    if (stored == storedDocuments.end()) return schema;
    StoredDocument::Answer& last = stored->second.lastAnswer;
    last.known = true;
    last.infosGeneration = infosGeneration;
    last.cacheGeneration = registry.schemaCacheGeneration();
    last.schema = schema;
    return schema;
}

std::optional<SchemaSource> FileSchemaLoader::sourceOf(const std::string& uid) const {
    auto document = storedDocuments.find(uid);
    if (document == storedDocuments.end()) return std::nullopt;
    SchemaSource source;
    source.document = document->second.fingerprint;
    if (const auto& parent = document->second.parent) {
        auto parentDocument = storedDocuments.find(*parent);
        if (parentDocument != storedDocuments.end()) source.parent = parentDocument->second.fingerprint;
    }
    return source;
}

// A build this loader does not know the documents of, or one cached without a
// source, is taken as it is.
bool FileSchemaLoader::isCurrentBuild(const std::string& uid, const std::optional<SchemaSource>& source) const {
    if (!source) return true;
    const std::optional<SchemaSource> built = registry.getSchemaSource(uid);
    return !built || *built == *source;
}

void FileSchemaLoader::cacheBuild(const std::string& uid, std::shared_ptr<TarvoSchema> schema,
                                  const std::optional<SchemaSource>& source) {
    if (source) {
        registry.cacheSchema(uid, std::move(schema), *source);
    } else {
        registry.cacheSchema(uid, std::move(schema));
    }
}

std::string FileSchemaLoader::pathOf(const std::string& uid) const {
    auto found = schemaPaths.find(uid);
    return found == schemaPaths.end() ? std::string() : found->second;
}

TarvoSchema FileSchemaLoader::buildSchema(const std::string& uid) {
    auto found = mergedDocs.find(uid);
    if (found == mergedDocs.end()) throw std::invalid_argument("Schema UID '" + uid + "' not found");
    // Only a schema that extends another needs a merged copy of its document.
    const std::optional<Json::Value> merged = withParentDocument(found->second, uid);
    TarvoSchema schema = buildSchemaFromDocument(merged ? *merged : found->second, schemaPaths[uid], registry);
    schemaInfos[uid].endpoints = schema.info.endpoints;
    return schema;
}

std::optional<Json::Value> FileSchemaLoader::withParentDocument(const Json::Value& doc,
                                                               const std::string& uid) const {
    const std::string parentUid = parentOf(doc).value_or("");
    if (parentUid.empty()) return std::nullopt;
    auto parent = mergedDocs.find(parentUid);
    if (parent == mergedDocs.end()) {
        logger()->warn("Base schema not found for extension: {}", parentUid);
        return std::nullopt;
    }
    logger()->debug("Schema {} extends {}", uid, parentUid);
    return mergeJsonObjects(parent->second, doc);
}

}  // namespace tarvo::core

// FileSchemaLoader: discovery on TARVO_SCHEMA_PATH, imports, inheritance, match and builds.
// Tested by tests/core/schema/file_schema_loader_test.cpp, discovery_faults_test.cpp and refused_allocations/.

#include "tarvo/schema/file_schema_loader.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <utility>

#include "tarvo/blocking_work.h"
#include "tarvo/logging.h"
#include "tarvo/schema/json5_reader.h"
#include "tarvo/utils.h"
#include "environment.h"
#include "regex_engine.h"
#include "schema/description_index.h"
#include "schema/prepared_document.h"
#include "schema/root_index.h"
#include "schema/schema_builder.h"
#include "schema/schema_document.h"
#include "schema/schema_file_set.h"
#include "schema/schema_load.h"
#include "schema/stored_schemas.h"

namespace fs = std::filesystem;

namespace tarvo::core {
namespace {

constexpr const char* kLoggerName = "tarvo.schema_loader";
constexpr int kJson5DepthLimit = 100;

std::shared_ptr<spdlog::logger> logger() { return getLogger(kLoggerName); }

// The search directories in order, none when the variable is not set. An
// empty entry names no directory: it is never read as the working directory,
// neither by discovery nor by imports.
std::vector<std::string> searchDirectories() {
    const char* value = environmentValue("TARVO_SCHEMA_PATH");
    if (value == nullptr) return {};
    std::vector<std::string> entries = splitString(value, ':');
    entries.erase(std::remove(entries.begin(), entries.end(), std::string()), entries.end());
    return entries;
}

// The search directories of a discovery; none, with a warning, when the
// variable is not set. Read before any file, while the caller still holds
// whatever lock it holds: the environment belongs to the host as much as to us.
std::optional<std::vector<std::string>> searchDirectoriesToDiscover() {
    if (environmentValue("TARVO_SCHEMA_PATH") == nullptr) {
        logger()->warn("TARVO_SCHEMA_PATH environment variable not set");
        return std::nullopt;
    }
    return searchDirectories();
}

// A first load, whole: discovered, read, loaded into tables of its own,
// inheritance resolved and the registry's copy of the descriptions made. It
// runs while other threads may use the loader and its registry, so it works
// only on what it is given.
LoadedSchemas loadFirstFrom(const std::vector<std::string>& directories, EnvironmentCopy environment) {
    SchemaFileSet files = SchemaFileSet::discover(directories);
    LoadedSchemas loaded;
    SchemaLoad load(loaded.schemas, std::move(environment));
    load.loadDiscovered(files);
    load.resolveInheritance();
    loaded.registryUpdates = std::move(load).finish();
    return loaded;
}

// Tells the loader's indexes, by a new generation, that the stored tables
// change; once as the change starts and once as it ends, however it ends, so
// that no index built in between (a call made while the change runs) outlives it.
class StoredTablesChange {
public:
    explicit StoredTablesChange(std::uint64_t& generation) : generation_(generation) { ++generation_; }
    ~StoredTablesChange() { ++generation_; }
    StoredTablesChange(const StoredTablesChange&) = delete;
    StoredTablesChange& operator=(const StoredTablesChange&) = delete;

private:
    std::uint64_t& generation_;
};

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

// What a load read, or loaded and did not keep, is many small allocations;
// freeing them touches nothing shared, so other threads may run meanwhile.
template <typename Owner>
void freeInBlockingWork(Owner owned) {
    const BlockingWork freeing;
    owned = Owner();
}

}  // namespace

FileSchemaLoader::FileSchemaLoader(Registry& registry)
    : registry(registry),
      stored(std::make_unique<StoredSchemas>()),
      patterns(std::make_unique<RegexEngine>()),
      rootIndex(std::make_unique<RootIndex>()),
      descriptionIndex(std::make_unique<DescriptionIndex>()) {}

FileSchemaLoader::~FileSchemaLoader() = default;

// Every load reads its files with no shared state at hand (another thread may
// use this loader meanwhile, when the host lets its lock go for the reading).
// A first load then does all of its loading there too, into tables of its
// own, so that installing it is a swap of tables while other threads wait;
// every other load adds to the stored tables in place once the files are read.
void FileSchemaLoader::preload() {
    if (preloaded) return;
    if (stored->empty()) {
        loadFirst();
    } else {
        preloadOverStored();
    }
}

// A load that finished meanwhile is kept as it is: its descriptions may be in
// use by the call that made it. Documents that other calls stored meanwhile
// are replaced by this load's, and inheritance is resolved again over all.
void FileSchemaLoader::loadFirst() {
    std::optional<LoadedSchemas> loaded;
    if (const std::optional<std::vector<std::string>> directories = searchDirectoriesToDiscover()) {
        EnvironmentCopy environment = environmentNow();
        const BlockingWork loading;
        loaded = loadFirstFrom(*directories, std::move(environment));
    }
    if (!preloaded) {
        if (!loaded || !installFirstLoad(*loaded)) resolveInheritance();
        preloaded = true;
    }
    freeInBlockingWork(std::move(loaded));
}

void FileSchemaLoader::preloadOverStored() {
    std::optional<SchemaFileSet> files = readFilesOnSearchPath();
    if (!preloaded) {
        runOverStored([&files](SchemaLoad& load) {
            if (files) load.loadDiscovered(*files);
            load.resolveInheritance();
        });
        preloaded = true;
    }
    freeInBlockingWork(std::move(files));
}

void FileSchemaLoader::discoverFiles() {
    std::optional<SchemaFileSet> files = readFilesOnSearchPath();
    if (files) runOverStored([&files](SchemaLoad& load) { load.loadDiscovered(*files); });
    freeInBlockingWork(std::move(files));
}

std::optional<SchemaFileSet> FileSchemaLoader::readFilesOnSearchPath() {
    const std::optional<std::vector<std::string>> directories = searchDirectoriesToDiscover();
    if (!directories) return std::nullopt;
    const BlockingWork reading;
    return SchemaFileSet::discover(*directories);
}

void FileSchemaLoader::loadFileInfo(const std::string& path) {
    const std::vector<std::string> directories = searchDirectories();
    std::optional<SchemaFileSet> files = [&] {
        const BlockingWork reading;
        return SchemaFileSet::readFile(path, directories);
    }();
    runOverStored([&](SchemaLoad& load) { load.loadFile(path, *files); });
    freeInBlockingWork(std::move(files));
}

void FileSchemaLoader::registerComponents(const Json::Value& doc) {
    runOverStored([&doc](SchemaLoad& load) { load.declareComponents(doc); });
}

void FileSchemaLoader::resolveInheritance() {
    runOverStored([](SchemaLoad& load) { load.resolveInheritance(); });
}

// The steps change the stored tables in place, which only gain entries or
// have them replaced: a step that fails leaves them with what it did until
// then, and the registry is told of that much before the failure goes on.
// The environment is copied before anything changes.
void FileSchemaLoader::runOverStored(const std::function<void(SchemaLoad&)>& steps) {
    EnvironmentCopy environment = environmentNow();
    const StoredTablesChange change(infosGeneration);
    SchemaLoad load(*stored, std::move(environment));
    try {
        steps(load);
    } catch (...) {
        std::move(load).finish().applyTo(registry);
        throw;
    }
    std::move(load).finish().applyTo(registry);
}

// A merge refused part-way has changed the tables too, so the indexes are
// told before it starts.
bool FileSchemaLoader::installFirstLoad(LoadedSchemas& loaded) {
    const bool whole = stored->empty();
    ++infosGeneration;
    stored->absorb(loaded.schemas);
    loaded.registryUpdates.applyTo(registry);
    return whole;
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

fs::path FileSchemaLoader::findSchemaFile(const std::string& name) {
    return findSchemaFileIn(name, searchDirectories());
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
    if (!sorted) rooted = rootIndex->candidates(stored->infos(), infosGeneration, *path, segmenterNamed);
    const std::vector<const TarvoSchemaInfo*>& candidates =
        literal  ? descriptionIndex->withUid(stored->infos(), infosGeneration, *uid_pattern)
        : !path ? descriptionIndex->inPrecedence(stored->infos(), infosGeneration)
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
    auto found = stored->infos().find(uid);
    if (found == stored->infos().end()) throw std::invalid_argument("Schema UID '" + uid + "' not found");
    return found->second;
}

std::vector<std::string> FileSchemaLoader::availableSchema() const {
    std::vector<std::string> uids;
    uids.reserve(stored->infos().size());
    for (const auto& entry : stored->infos()) uids.push_back(entry.first);
    return uids;
}

const Json::Value* FileSchemaLoader::getMergedDoc(const std::string& uid) const {
    return stored->documentOf(uid);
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
    auto last = lastAnswers.find(uid);
    if (last != lastAnswers.end() && last->second.infosGeneration == infosGeneration &&
        last->second.cacheGeneration == registry.schemaCacheGeneration()) {
        return last->second.schema.lock();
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
        logger()->error("Schema '{}' from {} cannot be built: {}", uid, stored->pathOf(uid), error.what());
        if (source) registry.cacheSchema(uid, nullptr, *source);
        return nullptr;
    }
}

// Looked up again: a build may have loaded further documents meanwhile.
std::shared_ptr<TarvoSchema> FileSchemaLoader::rememberAnswer(const std::string& uid,
                                                              std::shared_ptr<TarvoSchema> schema) {
    if (stored->fingerprintOf(uid) == nullptr) return schema;
    lastAnswers[uid] = BuildAnswer{infosGeneration, registry.schemaCacheGeneration(), schema};
    return schema;
}

std::optional<SchemaSource> FileSchemaLoader::sourceOf(const std::string& uid) const {
    const StoredSchemas::Fingerprint* fingerprint = stored->fingerprintOf(uid);
    if (fingerprint == nullptr) return std::nullopt;
    SchemaSource source;
    source.document = fingerprint->document;
    if (fingerprint->parent) {
        if (const StoredSchemas::Fingerprint* parent = stored->fingerprintOf(*fingerprint->parent)) {
            source.parent = parent->document;
        }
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

TarvoSchema FileSchemaLoader::buildSchema(const std::string& uid) {
    const Json::Value* doc = stored->documentOf(uid);
    if (doc == nullptr) throw std::invalid_argument("Schema UID '" + uid + "' not found");
    // Only a schema that extends another needs a merged copy of its document.
    const std::optional<Json::Value> merged = withParentDocument(*doc, uid);
    TarvoSchema schema = buildSchemaFromDocument(merged ? *merged : *doc, stored->pathOf(uid), registry);
    stored->infos()[uid].endpoints = schema.info.endpoints;
    return schema;
}

std::optional<Json::Value> FileSchemaLoader::withParentDocument(const Json::Value& doc,
                                                               const std::string& uid) const {
    const std::string parentUid = parentOf(doc).value_or("");
    if (parentUid.empty()) return std::nullopt;
    const Json::Value* parent = stored->documentOf(parentUid);
    if (parent == nullptr) {
        logger()->warn("Base schema not found for extension: {}", parentUid);
        return std::nullopt;
    }
    logger()->debug("Schema {} extends {}", uid, parentUid);
    return mergeJsonObjects(*parent, doc);
}

}  // namespace tarvo::core

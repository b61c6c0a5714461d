#include "tarvo/schema/file_schema_loader.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "tarvo/logging.h"
#include "tarvo/schema/json5_reader.h"
#include "tarvo/utils.h"
#include "schema/schema_document.h"
#include "regex_engine.h"
#include "schema/root_index.h"
#include "schema/schema_builder.h"

namespace fs = std::filesystem;

namespace tarvo::core {
namespace {

constexpr const char* kLoggerName = "tarvo.schema_loader";
constexpr int kJson5DepthLimit = 100;

std::shared_ptr<spdlog::logger> logger() { return getLogger(kLoggerName); }

std::vector<std::string> searchPathEntries() {
    const char* value = std::getenv("TARVO_SCHEMA_PATH");
    if (value == nullptr) return {};
    return splitString(value, ':');
}

bool isSchemaFile(const fs::directory_entry& entry) {
    return entry.is_regular_file() && entry.path().extension() == ".tarvo";
}

// Environment variables expanded; a relative directory made absolute against
// the directory of the file that names it. URIs and absolute paths stay as written.
std::string rewriteRootPath(const std::string& rootPath, const std::string& filePath) {
    const std::string text = expandEnvironmentVariables(rootPath);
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

std::string canonicalText(const fs::path& file) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(file, error);
    return error ? fs::absolute(file).lexically_normal().string() : canonical.string();
}

bool schemaInfoPrecedes(const TarvoSchemaInfo& a, const TarvoSchemaInfo& b) {
    if (a.root_path.size() != b.root_path.size()) return a.root_path.size() > b.root_path.size();
    return a.uid.size() > b.uid.size();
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
      rootIndex(std::make_unique<RootIndex>()) {}

FileSchemaLoader::~FileSchemaLoader() = default;

void FileSchemaLoader::preload() {
    if (preloaded) return;
    discoverFiles();
    resolveInheritance();
    preloaded = true;
}

void FileSchemaLoader::discoverFiles() {
    auto log = logger();
    if (std::getenv("TARVO_SCHEMA_PATH") == nullptr) {
        log->warn("TARVO_SCHEMA_PATH environment variable not set");
        return;
    }
    for (const std::string& entry : searchPathEntries()) {
        if (entry.empty()) continue;
        if (!fs::is_directory(fs::path(entry))) {
            log->debug("Search path directory does not exist: {}", entry);
            continue;
        }
        log->debug("Scanning directory: {}", entry);
        for (const fs::directory_entry& file : fs::recursive_directory_iterator(entry)) {
            if (isSchemaFile(file)) loadFileInfo(file.path().string());
        }
    }
    log->info("Discovered {} schema files", schemaPaths.size());
}

void FileSchemaLoader::loadFileInfo(const std::string& path) {
    LoadingMark mark(filesBeingLoaded, canonicalText(path));
    try {
        Json::Value doc = parseJson5File(path);
        if (doc.isNull()) return;
        processImports(doc, path);
        registerComponents(doc);
        if (!doc.isMember("uid") || !doc["uid"].isString()) return;
        if (doc.isMember("root_path") && doc["root_path"].isString()) {
            doc["root_path"] = rewriteRootPath(doc["root_path"].asString(), path);
        }
        storeSchema(path, doc);
    } catch (const std::exception& error) {
        logger()->error("Error loading {}: {}", path, error.what());
    }
}

void FileSchemaLoader::storeSchema(const std::string& path, const Json::Value& doc) {
    TarvoSchemaInfo info = parseSchemaInfo(doc, path);
    if (info.extends && !info.extends->empty()) {
        auto parent = schemaInfos.find(*info.extends);
        if (parent != schemaInfos.end()) {
            if (info.segmenter_uid.empty()) info.segmenter_uid = parent->second.segmenter_uid;
            if (info.root_path.empty()) info.root_path = parent->second.root_path;
            if (info.path_pattern.empty()) info.path_pattern = parent->second.path_pattern;
        }
    }
    const std::string uid = info.uid;
    schemaPaths[uid] = path;
    schemaInfos[uid] = info;
    ++infosGeneration;
    mergedDocs[uid] = doc;
    registry.registerSchema(info);
    logger()->debug("Registered schema: {} from {}", uid, path);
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

bool FileSchemaLoader::isBeingLoaded(const fs::path& file) const {
    return filesBeingLoaded.count(canonicalText(file)) > 0;
}

void FileSchemaLoader::processImports(Json::Value& doc, const std::string& path) {
    if (!doc.isMember("import") || !doc["import"].isArray()) return;
    const fs::path base = fs::path(path).parent_path();
    const Json::Value imports = doc["import"];
    for (const Json::Value& element : imports) {
        const std::string name = element.asString();
        const fs::path candidate =
            name.rfind("./", 0) == 0 ? base / (name.substr(2) + ".tarvo") : findSchemaFile(name);
        if (candidate.empty() || !fs::exists(candidate)) {
            logger()->warn("Import not found: {} (from {})", name, path);
            continue;
        }
        const std::string candidateText = candidate.string();
        const bool loaded = std::any_of(schemaPaths.begin(), schemaPaths.end(),
                                        [&](const auto& entry) { return entry.second == candidateText; });
        if (!loaded && !isBeingLoaded(candidate)) {
            logger()->debug("Importing: {} -> {}", name, candidateText);
            loadFileInfo(candidateText);
        }
        mergeImport(doc, parseJson5File(candidateText));
    }
}

void FileSchemaLoader::registerComponents(const Json::Value& doc) {
    auto log = logger();
    if (doc.isMember("functors") && doc["functors"].isArray()) {
        for (const Json::Value& declaration : doc["functors"]) {
            if (!declaration.isObject()) continue;
            const TarvoFunctorInfo info = functorDeclaration(declaration);
            registry.registerFunctor(info, FunctorFactory());
            log->debug("Registered functor: {} ({})", info.uid, info.name);
        }
    }
    if (doc.isMember("segmenters") && doc["segmenters"].isArray()) {
        for (const Json::Value& declaration : doc["segmenters"]) {
            const auto resource = segmenterDeclaration(declaration);
            if (!resource) continue;
            registry.registerSegmenter(*resource, SegmenterFactory());
            log->debug("Registered segmenter: {} ({})", resource->uid, resource->name);
        }
    }
}

fs::path FileSchemaLoader::findSchemaFile(const std::string& name) {
    if (std::getenv("TARVO_SCHEMA_PATH") == nullptr) return {};
    for (const std::string& entry : searchPathEntries()) {
        const fs::path candidate = fs::path(entry) / (name + ".tarvo");
        if (fs::exists(candidate)) return candidate;
    }
    return {};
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
        registry.registerSchema(info);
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
    // Most schemas share a few segmenters: each is looked up once per call.
    std::map<std::string, std::shared_ptr<ISegmenter>> segmenters;
    const auto segmenterNamed = [&](const std::string& name) -> const ISegmenter* {
        auto found = segmenters.find(name);
        if (found == segmenters.end()) {
            found = segmenters.emplace(name, registry.getSegmenter(name)).first;
        }
        return found->second.get();
    };
    std::vector<const TarvoSchemaInfo*> candidates;
    if (path) {
        candidates = rootIndex->candidates(schemaInfos, infosGeneration, *path, segmenterNamed);
    } else {
        for (const auto& entry : schemaInfos) candidates.push_back(&entry.second);
    }
    std::vector<std::reference_wrapper<const TarvoSchemaInfo>> selected;
    for (const TarvoSchemaInfo* info : candidates) {
        if (uid_pattern && !globMatch(*uid_pattern, info->uid)) continue;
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
    std::sort(selected.begin(), selected.end(), schemaInfoPrecedes);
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
    if (auto cached = registry.getSchema(uid)) return cached;
    auto schema = std::make_shared<TarvoSchema>(buildSchema(uid));
    registry.cacheSchema(uid, schema);
    return schema;
}

TarvoSchema FileSchemaLoader::buildSchema(const std::string& uid) {
    auto found = mergedDocs.find(uid);
    if (found == mergedDocs.end()) throw std::invalid_argument("Schema UID '" + uid + "' not found");
    const Json::Value doc = withParentDocument(found->second, uid);
    TarvoSchema schema = buildSchemaFromDocument(doc, schemaPaths[uid], registry);
    schemaInfos[uid].endpoints = schema.info.endpoints;
    return schema;
}

Json::Value FileSchemaLoader::withParentDocument(const Json::Value& doc, const std::string& uid) const {
    std::string parentUid;
    if (doc.isMember("extends") && doc["extends"].isString()) {
        parentUid = doc["extends"].asString();
    } else if (doc.isMember("inherits") && doc["inherits"].isString()) {
        parentUid = doc["inherits"].asString();
    }
    if (parentUid.empty()) return doc;
    auto parent = mergedDocs.find(parentUid);
    if (parent == mergedDocs.end()) {
        logger()->warn("Base schema not found for extension: {}", parentUid);
        return doc;
    }
    logger()->debug("Schema {} extends {}", uid, parentUid);
    return mergeJsonObjects(parent->second, doc);
}

}  // namespace tarvo::core

// SchemaLoad: one load of schema files already read, into the tables it is given, with what the registry must be told.
// Tested by tests/core/schema/file_schema_loader_test.cpp, discovery_faults_test.cpp and refused_allocations/.

#include "schema/schema_load.h"

#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "tarvo/logging.h"
#include "tarvo/utils.h"
#include "schema/schema_file_set.h"

namespace fs = std::filesystem;

namespace tarvo::core {
namespace {

// Loads schema documents that have already been read, one file at a time. loadFile takes a parsed
// file out of the SchemaFileSet and loads the imports it names depth-first. It merges their
// templates, aliases and config into the document, records the functors and segmenters it
// declares, rewrites its root path and stores its description. The canonical paths of loads under
// way stop import cycles, and imports already stored are merged without being loaded again.
// Registry changes are only gathered in registryUpdates_, and finish hands them over with the
// stored descriptions. resolveInheritance is a separate pass, run after the files are stored.
std::shared_ptr<spdlog::logger> logger() { return getLogger("tarvo.schema_loader"); }

// A missing or non-string "language" gives Other, and so does any text other than the exact
// lowercase "python" or "javascript".
Language languageOf(const Json::Value& declaration) {
    if (!declaration.isMember("language") || !declaration["language"].isString()) {
        return Language::Other;
    }
    const std::string text = declaration["language"].asString();
    if (text == "python") return Language::Python;
    if (text == "javascript") return Language::JavaScript;
    return Language::Other;
}

// Missing members read as empty, except package, which defaults to "tarvo". With no uid, one is
// built from module and name: module "m.io" and name "Reader" give "m.io.Reader".
void fillResource(ExternalResource& resource, const Json::Value& declaration) {
    resource.uid = declaration.get("uid", "").asString();
    resource.name = declaration.get("name", "").asString();
    resource.module = declaration.get("module", "").asString();
    resource.package = declaration.get("package", "tarvo").asString();
    if (resource.uid.empty()) resource.uid = resource.module + "." + resource.name;
}

// Aliases are taken only from an array, and each element is converted with asString.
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
        // The last dot splits the name from the module: "a.b.Split" gives name "Split" and module
        // "a.b".
        const auto dot = text.rfind('.');
        if (dot == std::string::npos) return std::nullopt;
        resource.uid = text;
        resource.name = text.substr(dot + 1);
        resource.module = text.substr(0, dot);
        // The package runs up to the module's first dot. With no dot, find returns npos and substr
        // keeps the whole module, so "m.Split" gives package "m".
        resource.package = resource.module.substr(0, resource.module.find('.'));
        return resource;
    }
    // The object form goes through fillResource, so its package defaults to "tarvo" rather than
    // coming from the module.
    if (declaration.isObject()) {
        fillResource(resource, declaration);
        return resource;
    }
    // Any other JSON type yields nothing, and declareComponents skips the entry.
    return std::nullopt;
}

// Copies the members of `from` that `into` lacks; `into` becomes an object if it is not one.
void addMissingMembers(Json::Value& into, const Json::Value& from) {
    if (!into.isObject()) into = Json::Value(Json::objectValue);
    for (const std::string& name : from.getMemberNames()) {
        if (!into.isMember(name)) into[name] = from[name];
    }
}

// The three variable tables merge member by member, so an import adds only the variables the
// document lacks. Every other config key is taken whole, and only when the document's config has
// none.
void mergeImportedConfig(Json::Value& config, const Json::Value& imported) {
    if (!config.isObject()) config = Json::Value(Json::objectValue);
    for (const std::string& name : imported.getMemberNames()) {
        const Json::Value& value = imported[name];
        if (name == "variables" || name == "functor_variables" || name == "placeholder_variables") {
            // A variable table that is not an object in the import is ignored.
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

// Calls `visit` with each field of `info` that an extending schema takes from
// its parent when empty, beside the parent's.
template <typename Info, typename Visit>
void forEachInheritedField(Info& info, const TarvoSchemaInfo& parent, Visit visit) {
    visit(info.segmenter_uid, parent.segmenter_uid);
    visit(info.root_path, parent.root_path);
    visit(info.path_pattern, parent.path_pattern);
    visit(info.functor_uids, parent.functor_uids);
    visit(info.functor_aliases, parent.functor_aliases);
    visit(info.endpoints, parent.endpoints);
}

// The description with its empty fields filled from its parent's, as a copy
// (a schema may name itself as its parent); none when no field is empty.
std::optional<TarvoSchemaInfo> withInheritedFields(const TarvoSchemaInfo& info, const TarvoSchemaInfo& parent) {
    bool anyEmpty = false;
    // Only reads. Each inherited field type needs an empty(), which the lambda calls through auto.
    forEachInheritedField(info, parent, [&anyEmpty](const auto& field, const auto&) { anyEmpty |= field.empty(); });
    if (!anyEmpty) return std::nullopt;
    TarvoSchemaInfo filled = info;
    // The second walk runs on the copy, so a parent that is the same description as info is still
    // read unchanged.
    forEachInheritedField(filled, parent, [](auto& field, const auto& value) {
        if (field.empty()) field = value;
    });
    return filled;
}

// Removes a file from the set of loads under way when its load ends, however it ends.
class LoadingMark {
public:
    // The constructor inserts the path and the destructor erases it. A load that returns early or
    // throws therefore never stays marked. The referenced set must outlive the mark.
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

SchemaLoad::SchemaLoad(StoredSchemas& stored, EnvironmentCopy environment)
    : stored_(stored), environment_(std::move(environment)) {}

void SchemaLoad::loadDiscovered(SchemaFileSet& files) {
    for (const std::string& path : files.discovered()) loadFile(path, files);
    // The count covers every description in the tables, including those stored before this call,
    // not only the files loaded here.
    logger()->info("Discovered {} schema files", stored_.infos().size());
}

void SchemaLoad::loadFile(const std::string& path, SchemaFileSet& files) {
    // Taking the parsed file out of the set leaves its document and prepared parts owned by this
    // call.
    SchemaFileSet::ParsedFile file = files.extractForLoading(path);
    // The mark is keyed by the canonical path, so an import that reaches this file through another
    // spelling is still seen as a cycle.
    LoadingMark mark(filesBeingLoaded_, std::move(file.canonical));
    try {
        Json::Value doc = std::move(file.document);
        // A null document declares and stores nothing. The mark is still removed on return.
        if (doc.isNull()) return;
        std::optional<PreparedDocument>& prepared = file.prepared;
        // Imports are loaded first, so their own components and schemas are recorded before this
        // file's.
        mergeImports(doc, path, files);
        declareComponents(doc);
        // A document without a string uid still has its components declared, but no schema is
        // stored for it.
        if (!doc.isMember("uid") || !doc["uid"].isString()) return;
        if (doc.isMember("root_path") && doc["root_path"].isString()) {
            doc["root_path"] = rewriteRootPath(doc["root_path"].asString(), path);
        }
        // A prepared document is built only when the file brought none, and then from the merged
        // document with its root path already rewritten.
        if (!prepared) prepared = PreparedDocument::of(doc, path);
        storeSchema(path, std::move(doc), std::move(*prepared));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        logger()->error("Error loading {}: {}", path, error.what());
    }
}

void SchemaLoad::mergeImports(Json::Value& doc, const std::string& path, SchemaFileSet& files) {
    if (!doc.isMember("import") || !doc["import"].isArray()) return;
    // Elements are read with asString in list order. Because mergeImport keeps members already
    // present, an earlier import wins over a later one.
    const Json::Value imports = doc["import"];
    for (const Json::Value& element : imports) {
        const std::string name = element.asString();
        const std::string& target = files.importTarget(path, name);
        // An empty target means the name did not resolve, and the import is skipped with a
        // warning.
        if (target.empty()) {
            logger()->warn("Import not found: {} (from {})", name, path);
            continue;
        }
        // An import already stored, or whose load is under way higher up this chain, is not loaded
        // again. In both cases it is still merged below from the set's document.
        if (!stored_.holdsPath(target) && filesBeingLoaded_.count(files.canonical(target)) == 0) {
            logger()->debug("Importing: {} -> {}", name, target);
            loadFile(target, files);
        }
        mergeImport(doc, files.document(target));
    }
}

void SchemaLoad::declareComponents(const Json::Value& doc) {
    auto log = logger();
    // Functor entries that are not objects are skipped. Segmenter entries below may be dotted
    // strings or objects.
    if (doc.isMember("functors") && doc["functors"].isArray()) {
        for (const Json::Value& declaration : doc["functors"]) {
            if (!declaration.isObject()) continue;
            const TarvoFunctorInfo info = functorDeclaration(declaration);
            registryUpdates_.declareFunctor(info);
            log->debug("Registered functor: {} ({})", info.uid, info.name);
        }
    }
    if (doc.isMember("segmenters") && doc["segmenters"].isArray()) {
        for (const Json::Value& declaration : doc["segmenters"]) {
            const auto resource = segmenterDeclaration(declaration);
            if (!resource) continue;
            registryUpdates_.declareSegmenter(*resource);
            log->debug("Registered segmenter: {} ({})", resource->uid, resource->name);
        }
    }
}

// URIs and absolute paths stay as written.
std::string SchemaLoad::rewriteRootPath(const std::string& rootPath, const std::string& filePath) const {
    // Variables are expanded before the checks, so a variable may itself hold a URI or an absolute
    // path.
    const std::string text = expandEnvironmentVariables(rootPath, environment_);
    if (text.find("://") != std::string::npos) return text;
    const fs::path root(text);
    if (root.has_root_directory()) return text;
    // A relative root resolves against the declaring file's directory. For example, "../data" in
    // "/srv/schemas/a.tarvo" gives "/srv/data". If filePath is itself relative, fs::absolute also
    // prefixes the current directory.
    return fs::absolute(fs::path(filePath).parent_path() / root).lexically_normal().string();
}

// A parent stored already lends its root at once; the rest waits for the
// inheritance pass.
void SchemaLoad::storeSchema(const std::string& path, Json::Value doc, PreparedDocument prepared) {
    TarvoSchemaInfo info = std::move(prepared.info);
    // Only these three fields are taken here. Functor uids, aliases and endpoints are filled by
    // resolveInheritance.
    if (info.extends && !info.extends->empty()) {
        auto parent = stored_.infos().find(*info.extends);
        if (parent != stored_.infos().end()) {
            if (info.segmenter_uid.empty()) info.segmenter_uid = parent->second.segmenter_uid;
            if (info.root_path.empty()) info.root_path = parent->second.root_path;
            if (info.path_pattern.empty()) info.path_pattern = parent->second.path_pattern;
        }
    }
    // The uid is copied out because info is moved into store below.
    const std::string uid = info.uid;
    registryUpdates_.dropStaleBuild(uid, prepared.fingerprint);
    registryUpdates_.registerSchema(uid);
    stored_.store(uid, path, std::move(doc), std::move(info),
                  StoredSchemas::Fingerprint{prepared.fingerprint, std::move(prepared.parent)});
    logger()->debug("Registered schema: {} from {}", uid, path);
}

void SchemaLoad::resolveInheritance() {
    auto log = logger();
    std::map<std::string, TarvoSchemaInfo>& infos = stored_.infos();
    // The walk goes in uid order over one map, so a parent that itself extends is read as it
    // stands at that moment. Take C extends B extends A: if "B" sorts before "C", B is filled from
    // A first and C then inherits those fields too; otherwise C gets only B's own.
    for (auto& [uid, info] : infos) {
        if (!info.extends || info.extends->empty()) continue;
        const std::string parentUid = *info.extends;
        auto parent = infos.find(parentUid);
        // A parent absent from the tables is warned about, and the description is left as stored.
        if (parent == infos.end()) {
            log->warn("Parent schema '{}' not found for '{}'", parentUid, uid);
            continue;
        }
        std::optional<TarvoSchemaInfo> filled = withInheritedFields(info, parent->second);
        // A description with no empty inheritable field is neither changed nor registered again.
        if (!filled) continue;
        // Registered before the description changes, so that a load failing
        // later still tells the registry of every description it changed.
        registryUpdates_.registerSchema(uid);
        info = std::move(*filled);
        log->debug("Resolved inheritance for '{}' from '{}'", uid, parentUid);
    }
}

// Rvalue-qualified: the gathered updates are moved out, so the load cannot be used afterwards.
RegistryUpdates::Described SchemaLoad::finish() && {
    return std::move(registryUpdates_).describe(stored_.infos());
}

}  // namespace tarvo::core

// SchemaFileSet: the schema files of one load, read and parsed ahead, with the files their imports name.
// Tested by tests/core/schema/file_schema_loader_test.cpp and discovery_faults_test.cpp.

#include "schema/schema_file_set.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "tarvo/logging.h"
#include "tarvo/schema/file_schema_loader.h"
#include "schema/schema_file_walk.h"

namespace fs = std::filesystem;

namespace tarvo::core {
namespace {

std::shared_ptr<spdlog::logger> logger() { return getLogger("tarvo.schema_loader"); }

std::string canonicalText(const fs::path& file) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(file, error);
    if (!error) return canonical.string();
    const fs::path absolute = fs::absolute(file, error);
    return (error ? file : absolute).lexically_normal().string();
}

// Whether a search directory can be walked; one that is missing is no fault.
bool isSearchDirectory(const std::string& entry) {
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(entry), error);
    if (error && status.type() != fs::file_type::not_found) {
        reportUnreadable(entry, error);
        return false;
    }
    if (!fs::is_directory(status)) {
        logger()->debug("Search path directory does not exist: {}", entry);
        return false;
    }
    return true;
}

// Whether the loader stores the document as it was read: no imports merged
// into it, its root path already absolute (or a URI) with nothing to expand.
bool isStoredAsRead(const Json::Value& doc) {
    if (!doc.isObject() || doc.isMember("import") || !doc["uid"].isString()) return false;
    const Json::Value& root = doc["root_path"];
    if (!root.isString()) return true;
    const std::string text = root.asString();
    if (text.find("${") != std::string::npos) return false;
    return text.find("://") != std::string::npos || fs::path(text).has_root_directory();
}

// What storing the document works out, when it is stored as read. A document
// whose description cannot be read (a member of the wrong kind) is left to the
// load, which reports it with its file and goes on with the next one.
std::optional<PreparedDocument> preparedAsRead(const Json::Value& doc, const std::string& path) {
    if (!isStoredAsRead(doc)) return std::nullopt;
    try {
        return PreparedDocument::of(doc, path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Never destroyed: the files are read while the host may have let its lock go, and exit
// does not wait for a thread still doing that. Made as the library loads, so that no
// region makes them under the guard of a static, which a fork may leave taken.
const std::string* const kNoText = new std::string();
const Json::Value* const kNoDocument = new Json::Value();

const std::string& noText() { return *kNoText; }

// The JSON library makes the null value that reading a missing member gives on first
// use, under such a guard; asked for here, as the library loads, it is made then.
[[maybe_unused]] const Json::Value& kJsonNull = Json::Value::nullSingleton();

}  // namespace

std::string findSchemaFileIn(const std::string& name, const std::vector<std::string>& searchPath) {
    for (const std::string& entry : searchPath) {
        const fs::path candidate = fs::path(entry) / (name + ".tarvo");
        // One that cannot be examined is not there; a later directory may hold it.
        std::error_code error;
        if (fs::exists(candidate, error)) return candidate.string();
    }
    return {};
}

SchemaFileSet SchemaFileSet::discover(const std::vector<std::string>& searchPath) {
    SchemaFileSet set(searchPath);
    for (const std::string& entry : searchPath) {
        if (!isSearchDirectory(entry)) continue;
        logger()->debug("Scanning directory: {}", entry);
        walkSchemaFiles(entry, [&set](const fs::path& file) {
            set.discovered_.push_back(file.string());
            set.readWithImports(file.string());
        });
    }
    return set;
}

SchemaFileSet SchemaFileSet::readFile(const std::string& path, const std::vector<std::string>& searchPath) {
    SchemaFileSet set(searchPath);
    set.readWithImports(path);
    return set;
}

const Json::Value& SchemaFileSet::document(const std::string& path) const {
    const auto found = files_.find(path);
    return found == files_.end() ? *kNoDocument : found->second.document;
}

SchemaFileSet::ParsedFile SchemaFileSet::extractForLoading(const std::string& path) {
    const auto found = files_.find(path);
    if (found == files_.end()) return ParsedFile{Json::Value(), path, std::nullopt};
    ParsedFile& file = found->second;
    Json::Value document = imported_.count(path) != 0 ? file.document : std::move(file.document);
    return ParsedFile{std::move(document), file.canonical, std::exchange(file.prepared, std::nullopt)};
}

const std::string& SchemaFileSet::canonical(const std::string& path) const {
    const auto found = files_.find(path);
    return found == files_.end() ? path : found->second.canonical;
}

const std::string& SchemaFileSet::importTarget(const std::string& importer, const std::string& name) const {
    const auto found = imports_.find({importer, name});
    return found == imports_.end() ? noText() : found->second;
}

// A list rather than recursion: a chain of imports is as long as the files make it.
void SchemaFileSet::readWithImports(const std::string& path) {
    std::vector<std::string> pending{path};
    while (!pending.empty()) {
        const std::string file = std::move(pending.back());
        pending.pop_back();
        if (files_.count(file) != 0) continue;
        ParsedFile& read = files_[file];
        read.document = FileSchemaLoader::parseJson5File(file);
        read.canonical = canonicalText(file);
        read.prepared = preparedAsRead(read.document, file);
        findImports(file, read.document, pending);
    }
}

void SchemaFileSet::findImports(const std::string& path, const Json::Value& document,
                                std::vector<std::string>& pending) {
    if (!document.isObject() || !document.isMember("import") || !document["import"].isArray()) return;
    // An entry that is no text fails the file's load when the loader meets it,
    // and the loader stops there; so does this.
    try {
        for (const Json::Value& element : document["import"]) {
            const std::string name = element.asString();
            if (imports_.count({path, name}) != 0) continue;
            std::string target = locateImport(path, name);
            if (!target.empty() && files_.count(target) == 0) pending.push_back(target);
            if (!target.empty()) imported_.insert(target);
            imports_.emplace(std::make_pair(path, name), std::move(target));
        }
    } catch (const std::exception&) {
    }
}

std::string SchemaFileSet::locateImport(const std::string& importer, const std::string& name) const {
    const fs::path candidate = name.rfind("./", 0) == 0
                                   ? fs::path(importer).parent_path() / (name.substr(2) + ".tarvo")
                                   : fs::path(findSchemaFileIn(name, searchPath_));
    std::error_code error;
    if (candidate.empty() || !fs::exists(candidate, error)) return {};
    return candidate.string();
}

}  // namespace tarvo::core

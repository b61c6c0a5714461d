// StoredSchemas: what a loader keeps of the schema documents it loaded, as one value.
// Tested by tests/core/schema/file_schema_loader_test.cpp and tests/core/blocking_work_test.cpp.

#include "schema/stored_schemas.h"

#include <utility>

namespace tarvo::core {

void StoredSchemas::store(const std::string& uid, const std::string& path, Json::Value doc, TarvoSchemaInfo info,
                          Fingerprint fingerprint) {
    rememberPath(uid, path);
    fingerprints_[uid] = std::move(fingerprint);
    documents_[uid] = std::move(doc);
    infos_[uid] = std::move(info);
}

// A first load is taken over whole, so installing it costs nothing however
// many documents it stores.
void StoredSchemas::takeOver(StoredSchemas& other) {
    if (empty()) {
        std::swap(*this, other);
        return;
    }
    for (auto& [uid, info] : other.infos_) {
        store(uid, other.paths_[uid], std::move(other.documents_[uid]), std::move(info),
              std::move(other.fingerprints_[uid]));
    }
}

std::string StoredSchemas::pathOf(const std::string& uid) const {
    const auto found = paths_.find(uid);
    return found == paths_.end() ? std::string() : found->second;
}

const Json::Value* StoredSchemas::documentOf(const std::string& uid) const {
    const auto found = documents_.find(uid);
    return found == documents_.end() ? nullptr : &found->second;
}

const StoredSchemas::Fingerprint* StoredSchemas::fingerprintOf(const std::string& uid) const {
    const auto found = fingerprints_.find(uid);
    return found == fingerprints_.end() ? nullptr : &found->second;
}

void StoredSchemas::rememberPath(const std::string& uid, const std::string& path) {
    auto previous = paths_.find(uid);
    if (previous != paths_.end()) {
        auto count = pathCounts_.find(previous->second);
        if (count != pathCounts_.end() && --count->second == 0) pathCounts_.erase(count);
    }
    paths_[uid] = path;
    ++pathCounts_[path];
}

}  // namespace tarvo::core

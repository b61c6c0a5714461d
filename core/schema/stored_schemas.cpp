// StoredSchemas: what a loader keeps of the schema documents it loaded, as one value.
// Tested by tests/core/schema/file_schema_loader_test.cpp, refused_allocations/ and tests/core/blocking_work_test.cpp.

#include "schema/stored_schemas.h"

#include <type_traits>
#include <utility>

namespace tarvo::core {

// Filling an entry made ahead must not fail part-way. A document's move is a
// swap, though jsoncpp before 1.9.5 does not say so.
static_assert(std::is_nothrow_move_assignable_v<std::string>);
static_assert(std::is_nothrow_move_assignable_v<TarvoSchemaInfo>);
static_assert(std::is_nothrow_move_assignable_v<StoredSchemas::Fingerprint>);

// Every entry the document needs is made before any is filled, so a refused
// allocation leaves the tables as they were.
void StoredSchemas::store(const std::string& uid, const std::string& path, Json::Value doc, TarvoSchemaInfo info,
                          Fingerprint fingerprint) {
    std::string storedPath = path;
    const bool stored = paths_.count(uid) != 0;
    const auto pathCount = makeEntries(uid, !stored, path);
    // Nothing below allocates. The new path is counted before the earlier one
    // is let go, which may be the same.
    std::string& storedAt = paths_.find(uid)->second;
    ++pathCount->second;
    if (stored) forgetPath(storedAt);
    storedAt = std::move(storedPath);
    fingerprints_.find(uid)->second = std::move(fingerprint);
    documents_.find(uid)->second = std::move(doc);
    infos_.find(uid)->second = std::move(info);
}

// A first load is absorbed whole, so installing it costs nothing however
// many documents it stores.
void StoredSchemas::absorb(StoredSchemas& other) {
    if (empty()) {
        swap(other);
        return;
    }
    for (auto& [uid, info] : other.infos_) {
        store(uid, other.paths_.find(uid)->second, std::move(other.documents_.find(uid)->second), std::move(info),
              std::move(other.fingerprints_.find(uid)->second));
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

StoredSchemas::PathCounts::iterator StoredSchemas::makeEntries(const std::string& uid, bool newUid,
                                                              const std::string& path) {
    auto pathCount = pathCounts_.find(path);
    const bool newPath = pathCount == pathCounts_.end();
    try {
        if (newPath) pathCount = pathCounts_.emplace(path, 0).first;
        if (newUid) {
            paths_.emplace(uid, std::string());
            fingerprints_.emplace(uid, Fingerprint());
            documents_.emplace(uid, Json::Value());
            infos_.emplace(uid, TarvoSchemaInfo());
        }
    } catch (...) {
        if (newUid) {
            paths_.erase(uid);
            fingerprints_.erase(uid);
            documents_.erase(uid);
            infos_.erase(uid);
        }
        if (newPath) pathCounts_.erase(path);
        throw;
    }
    return pathCount;
}

void StoredSchemas::swap(StoredSchemas& other) noexcept {
    paths_.swap(other.paths_);
    infos_.swap(other.infos_);
    documents_.swap(other.documents_);
    fingerprints_.swap(other.fingerprints_);
    pathCounts_.swap(other.pathCounts_);
}

void StoredSchemas::forgetPath(const std::string& path) noexcept {
    auto count = pathCounts_.find(path);
    if (count != pathCounts_.end() && --count->second == 0) pathCounts_.erase(count);
}

}  // namespace tarvo::core

// StoredSchemas: what a loader keeps of the schema documents it loaded, as one value.
// Tested by tests/core/schema/file_schema_loader_test.cpp, refused_allocations/ and tests/core/blocking_work_test.cpp.

#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "tarvo/json_value.h"

#include "tarvo/schema.h"

namespace tarvo::core {

// The stored documents by uid: the file each was loaded from, its description,
// the document itself (imports merged, root path rewritten) and its
// fingerprint. The tables always hold the same uids, which are only added or
// replaced, never removed: a description stays where it is for as long as the
// tables live, which is what the loader's indexes rely on. A first load fills
// a value of its own, away from what the loader shares, and the loader
// absorbs it; every other load adds to the loader's value in place.
class StoredSchemas {
public:
    // Of a document with the path of its file, so that a build of other
    // documents is known to be stale; with the uid the document extends,
    // which every such check needs.
    struct Fingerprint {
        std::uint64_t document = 0;
        std::optional<std::string> parent;
    };

    // Stores a document, replacing what was stored under its uid. Either all
    // of it is stored or, when an allocation is refused, nothing changes.
    void store(const std::string& uid, const std::string& path, Json::Value doc, TarvoSchemaInfo info,
               Fingerprint fingerprint);
    // Moves in what `other` stores, its entries winning: by a swap when this
    // stores nothing yet, else entry by entry, each entry whole. What is left
    // of `other` is for its owner to free.
    void absorb(StoredSchemas& other);

    bool empty() const { return infos_.empty(); }
    // Whether a uid is stored from the file at `path`, as the path was written.
    bool holdsPath(const std::string& path) const { return pathCounts_.count(path) != 0; }
    // The file a uid was loaded from; empty when it is not stored.
    std::string pathOf(const std::string& uid) const;
    // The stored document of a uid, or null.
    const Json::Value* documentOf(const std::string& uid) const;
    const Fingerprint* fingerprintOf(const std::string& uid) const;

    // The descriptions, which may change in place: inheritance fills their
    // empty fields and a build records their endpoints.
    const std::map<std::string, TarvoSchemaInfo>& infos() const { return infos_; }
    std::map<std::string, TarvoSchemaInfo>& infos() { return infos_; }

private:
    using PathCounts = std::map<std::string, std::size_t>;

    // Makes empty entries for a new uid in every table, and a count of zero
    // for a path no uid names yet; a refused allocation takes back what it
    // made. The count of `path`.
    PathCounts::iterator makeEntries(const std::string& uid, bool newUid, const std::string& path);
    void swap(StoredSchemas& other) noexcept;
    // One uid less names `path`.
    void forgetPath(const std::string& path) noexcept;

    std::map<std::string, std::string> paths_;
    std::map<std::string, TarvoSchemaInfo> infos_;
    std::map<std::string, Json::Value> documents_;
    std::unordered_map<std::string, Fingerprint> fingerprints_;
    // How many uids name each path, so that an import can ask whether its
    // file is loaded without visiting every uid.
    PathCounts pathCounts_;
};

}  // namespace tarvo::core

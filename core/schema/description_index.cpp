// DescriptionIndex: the stored descriptions by uid and in the order candidates are tried.
// Tested by tests/core/schema/description_index_test.cpp.

#include "schema/description_index.h"

#include <algorithm>

#include "ascii.h"

namespace tarvo::core {
namespace {

void foldInto(std::string& folded, const std::string& text) {
    // The buffer is resized before the transform writes into it, and it is reused across calls
    // instead of being allocated again.
    folded.resize(text.size());
    std::transform(text.begin(), text.end(), folded.begin(), ascii::toLower);
}

}  // namespace

bool schemaInfoPrecedes(const TarvoSchemaInfo& a, const TarvoSchemaInfo& b) {
    // Longer root_path comes first, then longer uid: root "/a/b" precedes "/a". When both lengths
    // are equal neither precedes, so the stable sort keeps the uid order of the map.
    if (a.root_path.size() != b.root_path.size()) return a.root_path.size() > b.root_path.size();
    return a.uid.size() > b.uid.size();
}

const DescriptionIndex::List& DescriptionIndex::inPrecedence(const Infos& infos, std::uint64_t generation) {
    refresh(infos, generation);
    return ordered_;
}

const DescriptionIndex::List& DescriptionIndex::withUid(const Infos& infos, std::uint64_t generation,
                                                       const std::string& uid) {
    refresh(infos, generation);
    // A miss returns the shared empty none_, so the caller always gets a reference.
    foldInto(folded_, uid);
    auto found = byFoldedUid_.find(folded_);
    return found == byFoldedUid_.end() ? none_ : found->second;
}

void DescriptionIndex::refresh(const Infos& infos, std::uint64_t generation) {
    // A rebuild happens only when nothing has been built yet or the generation has changed. The
    // stored pointers point into `infos`, so they are only as good as that map's entries.
    if (built_ && generation == generation_) return;
    // Marked built only once the whole table is, as the root index is.
    built_ = false;
    ordered_.clear();
    byFoldedUid_.clear();
    for (const auto& entry : infos) ordered_.push_back(&entry.second);
    std::stable_sort(ordered_.begin(), ordered_.end(),
                     [](const TarvoSchemaInfo* a, const TarvoSchemaInfo* b) { return schemaInfoPrecedes(*a, *b); });
    std::string folded;
    // The groups are filled from ordered_, so each uid group is already in precedence order.
    for (const TarvoSchemaInfo* info : ordered_) {
        foldInto(folded, info->uid);
        byFoldedUid_[folded].push_back(info);
    }
    generation_ = generation;
    built_ = true;
}

}  // namespace tarvo::core

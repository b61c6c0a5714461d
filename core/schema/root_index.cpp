// RootIndex: the schemas whose root can hold a location, found by prefix look-up.
// Tested by tests/core/schema/root_index_test.cpp.

#include "schema/root_index.h"

#include <algorithm>

#include "tarvo/segmenters/filesystem_segmenter.h"
#include "tarvo/utils.h"

namespace tarvo::core {
namespace {

char slashed(char c) { return c == '\\' ? '/' : c; }

// The root as the filesystem segmenter compares it: backslashes read as
// slashes, trailing separators dropped.
std::string comparableRoot(const std::string& root) {
    std::string result(root.size(), '\0');
    std::transform(root.begin(), root.end(), result.begin(), slashed);
    result.erase(result.find_last_not_of('/') + 1);
    return result;
}

bool indexable(const TarvoSchemaInfo& info, const ISegmenter* segmenter) {
    if (dynamic_cast<const segmenters::FilesystemSegmenter*>(segmenter) == nullptr) return false;
    if (hasGlobWildcard(info.root_path)) return false;
    // A root of separators only holds every location; the ordinary check says so.
    return !comparableRoot(info.root_path).empty();
}

}  // namespace

std::vector<const TarvoSchemaInfo*> RootIndex::candidates(const Infos& infos,
                                                          std::uint64_t generation,
                                                          const std::string& path,
                                                          const SegmenterLookup& segmenterNamed) {
    if (!isCurrent(generation, segmenterNamed)) rebuild(infos, generation, segmenterNamed);
    // The buffers keep their room from one location to the next.
    std::vector<std::size_t>& positions = positions_;
    positions.assign(unindexed_.begin(), unindexed_.end());
    std::string& prefix = prefix_;
    for (std::size_t length : rootLengths_) {
        if (length > path.size()) break;
        // A root holds the location only where a separator (or the end) follows it.
        if (length < path.size() && slashed(path[length]) != '/') continue;
        prefix.assign(path, 0, length);
        std::transform(prefix.begin(), prefix.end(), prefix.begin(), slashed);
        auto found = byRoot_.find(prefix);
        if (found != byRoot_.end()) positions.insert(positions.end(), found->second.begin(), found->second.end());
    }
    std::sort(positions.begin(), positions.end());
    std::vector<const TarvoSchemaInfo*> result;
    result.reserve(positions.size());
    for (std::size_t position : positions) result.push_back(ordered_[position]);
    return result;
}

bool RootIndex::isCurrent(std::uint64_t generation, const SegmenterLookup& segmenterNamed) const {
    if (!built_ || generation != generation_) return false;
    return std::all_of(segmentersSeen_.begin(), segmentersSeen_.end(), [&](const auto& seen) {
        return segmenterNamed(seen.first) == seen.second;
    });
}

void RootIndex::rebuild(const Infos& infos, std::uint64_t generation,
                        const SegmenterLookup& segmenterNamed) {
    // Marked built only once the whole table is, so a lookup that throws
    // part-way leaves the next call to build it again, not to trust half of it.
    built_ = false;
    segmentersSeen_.clear();
    ordered_.clear();
    byRoot_.clear();
    rootLengths_.clear();
    unindexed_.clear();
    std::map<std::string, const ISegmenter*> seen;
    for (const auto& [uid, info] : infos) {
        const std::size_t position = ordered_.size();
        ordered_.push_back(&info);
        if (info.root_path.empty()) {
            unindexed_.push_back(position);
            continue;
        }
        auto segmenter = seen.find(info.segmenter_uid);
        if (segmenter == seen.end()) {
            segmenter = seen.emplace(info.segmenter_uid, segmenterNamed(info.segmenter_uid)).first;
        }
        if (!indexable(info, segmenter->second)) {
            unindexed_.push_back(position);
            continue;
        }
        std::string root = comparableRoot(info.root_path);
        rootLengths_.push_back(root.size());
        byRoot_[std::move(root)].push_back(position);
    }
    segmentersSeen_.assign(seen.begin(), seen.end());
    std::sort(rootLengths_.begin(), rootLengths_.end());
    rootLengths_.erase(std::unique(rootLengths_.begin(), rootLengths_.end()), rootLengths_.end());
    generation_ = generation;
    built_ = true;
}

}  // namespace tarvo::core

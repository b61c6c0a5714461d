// RootIndex: the schemas whose root can hold a location, found by prefix look-up.
// Tested by tests/core/schema/root_index_test.cpp.

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarvo/isegmenter.h"
#include "tarvo/schema.h"

namespace tarvo::core {

// Finds the schemas whose root can hold a location without asking every schema.
// A schema whose segmenter is the built-in filesystem segmenter and whose root
// has no wildcard holds exactly the locations that begin with its root; those
// are found by looking up the location's prefixes of the lengths such roots
// have. Every other schema is left to the ordinary root check.
class RootIndex {
public:
    using Infos = std::map<std::string, TarvoSchemaInfo>;
    using SegmenterLookup = std::function<const ISegmenter*(const std::string&)>;

    // The descriptions whose root may hold `path`, in uid order: every one whose
    // root the index confirms, and every one it cannot judge. `generation`
    // changes whenever `infos` does; the index is rebuilt then, and when a
    // segmenter name now gives another instance.
    std::vector<const TarvoSchemaInfo*> candidates(const Infos& infos, std::uint64_t generation,
                                                   const std::string& path,
                                                   const SegmenterLookup& segmenterNamed);

private:
    bool isCurrent(std::uint64_t generation, const SegmenterLookup& segmenterNamed) const;
    void rebuild(const Infos& infos, std::uint64_t generation, const SegmenterLookup& segmenterNamed);

    bool built_ = false;
    std::uint64_t generation_ = 0;
    std::vector<std::pair<std::string, const ISegmenter*>> segmentersSeen_;
    std::vector<const TarvoSchemaInfo*> ordered_;
    std::unordered_map<std::string, std::vector<std::size_t>> byRoot_;
    std::vector<std::size_t> rootLengths_;
    std::vector<std::size_t> unindexed_;
    // Scratch space of candidates(), bounded by the schemas and the longest root.
    std::vector<std::size_t> positions_;
    std::string prefix_;
};

}  // namespace tarvo::core

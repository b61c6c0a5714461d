// The endpoints a built schema declares, and for each segment the endpoints its
// subtree declares: the format walk asks it which schemas and siblings can reach
// a requested endpoint before formatting any text.
// Tested by tests/core/resolvers/endpoint_index_test.cpp.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tarvo/schema.h"

namespace tarvo::resolvers {

class EndpointIndex {
public:
    explicit EndpointIndex(const TarvoSchema& schema);

    // False only when no endpoint in the segment's subtree answers any requested
    // name; a segment the index has not seen may reach anything.
    bool mayReach(const TarvoSegment& segment, const std::vector<std::string>& requested) const;
    bool schemaMayReach(const std::vector<std::string>& requested) const;
    // The segment belongs to the indexed schema's tree (not a partition or a
    // segment made for one operation).
    bool holds(const TarvoSegment& segment) const { return below_.count(&segment) != 0; }
    // Some segment names keys that prepopulation may add to the context.
    bool prepopulates() const { return prepopulates_; }

private:
    using Names = std::unordered_set<std::string>;

    const Names& collect(const TarvoSegment& segment, int depth);
    static bool answers(const Names& declared, const std::vector<std::string>& requested);

    std::unordered_map<const TarvoSegment*, Names> below_;
    Names all_;
    bool prepopulates_ = false;
    bool truncated_ = false;
};

}  // namespace tarvo::resolvers

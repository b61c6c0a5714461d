// The endpoints a built schema declares, and for each segment the endpoints its
// subtree declares: the format walk asks it which schemas and siblings can reach
// a requested endpoint before formatting any text.
// Tested by tests/core/resolvers/endpoint_index_test.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tarvo/schema.h"

namespace tarvo::resolvers {

class EndpointIndex {
public:
    // Requested names resolved once against the declared ones: the declared
    // endpoints that answer any of them.
    struct Request {
        std::vector<std::uint64_t> answered;
    };

    explicit EndpointIndex(const TarvoSchema& schema);

    Request request(const std::vector<std::string>& requested) const;

    // False only when no endpoint in the segment's subtree answers the request;
    // a segment the index has not seen may reach anything.
    bool mayReach(const TarvoSegment& segment, const Request& request) const;
    bool schemaMayReach(const Request& request) const;
    bool mayReach(const TarvoSegment& segment, const std::vector<std::string>& requested) const {
        return mayReach(segment, request(requested));
    }
    bool schemaMayReach(const std::vector<std::string>& requested) const;
    // The segment belongs to the indexed schema's tree (not a partition or a
    // segment made for one operation).
    bool holds(const TarvoSegment& segment) const { return below_.count(&segment) != 0; }
    // Some segment names keys that prepopulation may add to the context.
    bool prepopulates() const { return prepopulates_; }
    // The name of a segment the index met past kMaxSegmentDepth, or null. A
    // subtree shared at several depths is measured where it is met first.
    const std::string* pastDepthBound() const { return pastDepthBound_ ? &*pastDepthBound_ : nullptr; }

private:
    using Names = std::unordered_set<std::string>;

    const Names& collect(const TarvoSegment& segment, std::size_t level,
                         std::unordered_map<const TarvoSegment*, Names>& collected);
    // Each set of declared names as bits over the names' numbers, all in one array.
    std::size_t storeBits(const Names& names);
    bool intersects(std::size_t offset, const Request& request) const;
    // Calls `answer` with the number of every declared name that answers a requested one.
    template <typename Answer>
    void forEachAnswered(const std::vector<std::string>& requested, Answer answer) const;

    std::unordered_map<std::string, std::size_t> numbers_;
    std::size_t words_ = 0;
    std::vector<std::uint64_t> bits_;
    std::unordered_map<const TarvoSegment*, std::size_t> below_;
    std::size_t all_ = 0;
    bool prepopulates_ = false;
    bool truncated_ = false;
    std::optional<std::string> pastDepthBound_;
};

}  // namespace tarvo::resolvers

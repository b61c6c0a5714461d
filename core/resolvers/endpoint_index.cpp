// The endpoint index of a built schema (see endpoint_index.h).
#include "resolvers/endpoint_index.h"

#include "resolvers/segment_text.h"

namespace tarvo::resolvers {
namespace {

// Deeper trees (or a tree that reaches itself) are not indexed: nothing in them
// is ever skipped.
constexpr int kMaxIndexDepth = 128;

}  // namespace

EndpointIndex::EndpointIndex(const TarvoSchema& schema) {
    for (const auto& segment : schema.root_segments) {
        if (!segment) continue;
        const Names& names = collect(*segment, 0);
        all_.insert(names.begin(), names.end());
    }
}

const EndpointIndex::Names& EndpointIndex::collect(const TarvoSegment& segment, int depth) {
    auto known = below_.find(&segment);
    if (known != below_.end()) return known->second;
    Names names;
    if (!segment.format_update_keys.empty()) prepopulates_ = true;
    names.insert(segment.endpoint);
    for (const auto& [value, endpoint] : segment.branch_endpoints) names.insert(endpoint);
    for (const auto& [key, children] : segment.branches) {
        for (const auto& child : children) {
            if (!child) continue;
            if (depth >= kMaxIndexDepth) {
                truncated_ = true;
                prepopulates_ = true;
                continue;
            }
            const Names& childNames = collect(*child, depth + 1);
            names.insert(childNames.begin(), childNames.end());
        }
    }
    return below_.emplace(&segment, std::move(names)).first->second;
}

// matchesTargetName accepts the declared name itself or, for a declared name
// without a dot, a requested name ending in "." and that name.
bool EndpointIndex::answers(const Names& declared, const std::vector<std::string>& requested) {
    for (const std::string& name : requested) {
        if (declared.count(name) != 0) return true;
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0 && declared.count(name.substr(dot + 1)) != 0) return true;
    }
    return false;
}

bool EndpointIndex::mayReach(const TarvoSegment& segment, const std::vector<std::string>& requested) const {
    if (truncated_) return true;
    auto found = below_.find(&segment);
    return found == below_.end() || answers(found->second, requested);
}

bool EndpointIndex::schemaMayReach(const std::vector<std::string>& requested) const {
    return truncated_ || answers(all_, requested);
}

}  // namespace tarvo::resolvers

// The endpoint index of a built schema (see endpoint_index.h).
#include "resolvers/endpoint_index.h"

#include "schema/segment_depth_error.h"

namespace tarvo::resolvers {
namespace {

// Each word holds 64 name bits: name number n sits in word n / 64 at bit n % 64, so number 70 is
// bit 6 of word 1.
constexpr std::size_t kWordBits = 64;

}  // namespace

EndpointIndex::EndpointIndex(const TarvoSchema& schema) {
    std::unordered_map<const TarvoSegment*, Names> collected;
    Names all;
    for (const auto& segment : schema.root_segments) {
        if (!segment) continue;
        const Names& names = collect(*segment, 1, collected);
        all.insert(names.begin(), names.end());
    }
    // Every distinct name gets the next number, in whatever order the set yields them. numbers_
    // must be complete before words_ is set and storeBits runs, since storeBits sizes each row by
    // words_ and looks names up with at().
    for (const std::string& name : all) numbers_.emplace(name, numbers_.size());
    // Rounds up: 65 names need 2 words. With no names, rows have 0 words and intersects finds
    // nothing.
    words_ = (numbers_.size() + kWordBits - 1) / kWordBits;
    all_ = storeBits(all);
    for (const auto& [segment, names] : collected) below_.emplace(segment, storeBits(names));
}

// Below the depth bound (or in a tree that reaches itself) nothing is indexed,
// so nothing in such a tree is ever skipped.
const EndpointIndex::Names& EndpointIndex::collect(const TarvoSegment& segment, std::size_t level,
                                                   std::unordered_map<const TarvoSegment*, Names>& collected) {
    // A segment reached from several parents is collected once, at the level where it is first
    // met.
    auto known = collected.find(&segment);
    if (known != collected.end()) return known->second;
    Names names;
    if (!segment.format_update_keys.empty()) prepopulates_ = true;
    names.insert(segment.endpoint);
    for (const auto& [value, endpoint] : segment.branch_endpoints) names.insert(endpoint);
    for (const auto& [key, children] : segment.branches) {
        for (const auto& child : children) {
            if (!child) continue;
            // Passing the bound sets truncated_, which makes every mayReach and schemaMayReach
            // answer true. Only the first such child's name is kept.
            if (core::pastSegmentDepth(level + 1)) {
                truncated_ = true;
                prepopulates_ = true;
                if (!pastDepthBound_) pastDepthBound_ = child->name;
                continue;
            }
            const Names& childNames = collect(*child, level + 1, collected);
            names.insert(childNames.begin(), childNames.end());
        }
    }
    // The map is node-based, so references returned by earlier calls stay valid while later
    // emplaces grow it.
    return collected.emplace(&segment, std::move(names)).first->second;
}

std::size_t EndpointIndex::storeBits(const Names& names) {
    // Appends one row of words_ words to bits_ and returns where it starts.
    const std::size_t offset = bits_.size();
    bits_.resize(offset + words_, 0);
    for (const std::string& name : names) {
        const std::size_t number = numbers_.at(name);
        bits_[offset + number / kWordBits] |= std::uint64_t{1} << (number % kWordBits);
    }
    return offset;
}

// matchesTargetName accepts the declared name itself or, for a declared name
// without a dot, a requested name ending in "." and that name.
template <typename Answer>
void EndpointIndex::forEachAnswered(const std::vector<std::string>& requested, Answer answer) const {
    auto declared = [&](const std::string& name) {
        auto found = numbers_.find(name);
        if (found != numbers_.end()) answer(found->second);
    };
    for (const std::string& name : requested) {
        declared(name);
        // For "a.b.c", both "a.b.c" and "c" are looked up. A name whose only dot is first, such as
        // ".x", is looked up whole only.
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > 0) declared(name.substr(dot + 1));
    }
}

EndpointIndex::Request EndpointIndex::request(const std::vector<std::string>& requested) const {
    Request made;
    // Laid out like a stored row, so intersects can AND them word by word.
    made.answered.assign(words_, 0);
    forEachAnswered(requested, [&](std::size_t number) {
        made.answered[number / kWordBits] |= std::uint64_t{1} << (number % kWordBits);
    });
    return made;
}

bool EndpointIndex::intersects(std::size_t offset, const Request& request) const {
    for (std::size_t word = 0; word < words_ && word < request.answered.size(); ++word) {
        if ((bits_[offset + word] & request.answered[word]) != 0) return true;
    }
    return false;
}

bool EndpointIndex::mayReach(const TarvoSegment& segment, const Request& request) const {
    if (truncated_) return true;
    auto found = below_.find(&segment);
    // A segment with no row, such as one built outside the indexed tree, is never ruled out.
    return found == below_.end() || intersects(found->second, request);
}

bool EndpointIndex::schemaMayReach(const Request& request) const {
    return truncated_ || intersects(all_, request);
}

// Every declared name is in some subtree, so any answered name will do.
bool EndpointIndex::schemaMayReach(const std::vector<std::string>& requested) const {
    if (truncated_) return true;
    bool answered = false;
    // Needs no bits: one answered declared name is enough.
    forEachAnswered(requested, [&](std::size_t) { answered = true; });
    return answered;
}

}  // namespace tarvo::resolvers

// applySegmentOverrides: a schema document's overrides applied to its segment tree.
// Tested by tests/core/schema/file_schema_loader_test.cpp (BuildTest).

#include "schema/segment_overrides.h"

#include <algorithm>
#include <stdexcept>

#include "schema/segment_depth_error.h"
#include "tarvo/logging.h"
#include "tarvo/utils.h"

namespace tarvo::core {
namespace {

using SegmentPtr = std::shared_ptr<TarvoSegment>;

// Applies a schema document's overrides to its segment tree, changing segments in place. For each
// override key, the whole tree is listed again as path entries and the listing's steps are charged
// to the SegmentBudget. Targets are chosen by exact path, then by endpoint, then by a wildcard
// pattern. Each target is then changed by an override segment parsed from the key's object,
// according to its cascade mode. Because the tree is listed again per key, later keys see what
// earlier ones changed, including subtrees an override hung below a segment.
std::string joinedNames(const std::vector<SegmentPathPart>& parts) {
    std::string path;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) path += '.';
        path += parts[i].name;
    }
    return path;
}

// The key is split on dots. "*" matches exactly one part, "**" any number of parts, and
// "name=value" needs that branch value. For example, "a.*.c=x" gives [a][one][c with value x]. In
// "a=b=c" the name is "a" and the value is "b=c".
std::vector<OverridePatternPart> parsePatternKey(const std::string& key) {
    std::vector<OverridePatternPart> pattern;
    for (const std::string& piece : splitString(key, '.')) {
        OverridePatternPart part;
        const auto equals = piece.find('=');
        if (piece == "*") {
            part.matchOne = true;
        } else if (piece == "**") {
            part.matchAny = true;
        } else if (equals != std::string::npos) {
            part.name = piece.substr(0, equals);
            part.value = piece.substr(equals + 1);
        } else {
            part.name = piece;
        }
        pattern.push_back(part);
    }
    return pattern;
}

// A pattern matches a trailing run of parts ending at the entry's own segment.
bool patternSelects(const std::vector<OverridePatternPart>& pattern, const SegmentPathEntry& entry) {
    // Each start is tried in turn. matchOverridePattern must consume every part, so a match always
    // ends at the entry's own segment: "b.c" selects the parts a.b.c from start 1.
    for (std::size_t start = 0; start < entry.parts.size(); ++start) {
        if (matchOverridePattern(pattern, entry.parts, 0, start)) return true;
    }
    return false;
}

// The selected entries keep the listing's order.
template <typename Predicate>
std::vector<SegmentPathEntry> selectWhere(const std::vector<SegmentPathEntry>& entries, Predicate predicate) {
    std::vector<SegmentPathEntry> selected;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(selected), predicate);
    return selected;
}

// Path first, then endpoint, then pattern: the first form that selects anything decides.
std::vector<SegmentPathEntry> selectTargets(const std::vector<SegmentPathEntry>& entries, const std::string& key) {
    // Joined paths leave out branch values, so one path can select segments in several branches of
    // the same parent.
    auto byPath = selectWhere(entries, [&key](const SegmentPathEntry& e) { return e.path == key; });
    if (!byPath.empty()) return byPath;
    auto byEndpoint = selectWhere(entries, [&key](const SegmentPathEntry& e) { return e.segment->endpoint == key; });
    if (!byEndpoint.empty()) return byEndpoint;
    // Without this check, a plain key such as "c" would act as a one-part pattern and select every
    // segment named c at any depth. Only keys with '*' or '=' are read as patterns.
    if (key.find('*') == std::string::npos && key.find('=') == std::string::npos) return {};
    const auto pattern = parsePatternKey(key);
    return selectWhere(entries, [&pattern](const SegmentPathEntry& e) { return patternSelects(pattern, e); });
}

bool hasAnyKey(const Json::Value& object, std::initializer_list<const char*> keys) {
    return std::any_of(keys.begin(), keys.end(), [&object](const char* key) { return object.isMember(key); });
}

// The segment keeps its branches and partitions, and with them what makes them
// reachable: the partitions flag and the endpoints of the kept branches (the
// override's own branch endpoints win).
void replaceSegment(TarvoSegment& target, const TarvoSegment& override) {
    TarvoSegment replaced = override;
    replaced.name = target.name;
    replaced.template_name = target.template_name;
    replaced.branches = target.branches;
    replaced.partitions = target.partitions;
    replaced.parent = target.parent;
    // Of the target's own flags, only HAS_PARTITIONS survives. All other flags come from the
    // override.
    replaced.flags |= target.flags & SegmentFlags::HAS_PARTITIONS;
    // emplace never overwrites, so the override's endpoint for a branch value beats the target's.
    for (const auto& [value, endpoint] : target.branch_endpoints) {
        if (target.branches.count(value) > 0) replaced.branch_endpoints.emplace(value, endpoint);
    }
    target = std::move(replaced);
}

// Only the name and parent are kept. Branches, partitions and the template name all come from the
// override, so the whole subtree is replaced.
void overwriteSegment(TarvoSegment& target, const TarvoSegment& override) {
    TarvoSegment replaced = override;
    replaced.name = target.name;
    replaced.parent = target.parent;
    target = std::move(replaced);
}

// Copies only the members whose keys the override object names; flags are only ever added.
void updateSegment(TarvoSegment& target, const TarvoSegment& override, const Json::Value& object) {
    if (object.isMember("pattern")) target.pattern = override.pattern;
    if (object.isMember("parse")) target.parse = override.parse;
    if (object.isMember("format")) target.format = override.format;
    if (object.isMember("format_update_keys")) target.format_update_keys = override.format_update_keys;
    // Either spelling of the key copies the targets.
    if (hasAnyKey(object, {"targets", "target"})) target.targets = override.targets;
    if (object.isMember("endpoint")) target.endpoint = override.endpoint;
    if (object.isMember("partition_segmenter")) target.partition_segmenter = override.partition_segmenter;
    if (object.isMember("ordered_partitions")) target.ordered_partitions = override.ordered_partitions;
    if (object.isMember("placeholders")) target.placeholders = override.placeholders;
    if (hasAnyKey(object, {"flags", "deprecated", "is_deprecated", "is_intermediate", "is_readonly",
                           "is_fallback"})) {
        target.flags |= override.flags;
    }
    // "(?!)" can never match, so such an override also marks the segment read-only.
    if (object.isMember("pattern") && object["pattern"].isString() && object["pattern"].asString() == "(?!)") {
        target.flags |= SegmentFlags::READONLY;
    }
}

// Children are appended after the existing ones under the same branch value, and a new value
// creates its branch. The pointers are shared with the parsed override, not cloned.
void appendChildren(TarvoSegment& target, const TarvoSegment& override) {
    for (const auto& [key, children] : override.branches) {
        auto& branch = target.branches[key];
        branch.insert(branch.end(), children.begin(), children.end());
    }
    target.partitions.insert(target.partitions.end(), override.partitions.begin(), override.partitions.end());
}

void applyOverride(TarvoSegment& target, const Json::Value& object, const SegmentTemplates& templates,
                   SegmentBudget& budget) {
    // A missing cascade means "update", and so does any unknown mode.
    const std::string mode = object.isMember("cascade") ? object["cascade"].asString() : "update";
    // The override is parsed as a full segment under the target's name, and the same budget is
    // charged before the mode is chosen.
    const SegmentPtr override = parseSegmentFromJson(target.name, object, templates, budget);
    if (mode == "replace") {
        replaceSegment(target, *override);
    } else if (mode == "overwrite") {
        overwriteSegment(target, *override);
    } else {
        updateSegment(target, *override, object);
        if (mode == "append") appendChildren(target, *override);
    }
}

// The cost is the sum of the path lengths. A root "a" with two branch children lists "a", "a.b"
// and "a.c", which costs 1 + 2 + 2 = 5 steps. The budget keeps its spend across keys, since each
// key lists the tree again.
void spendListing(SegmentBudget& budget, const std::vector<SegmentPathEntry>& entries, const std::string& key) {
    std::size_t steps = 0;
    for (const SegmentPathEntry& entry : entries) steps += entry.parts.size();
    if (!budget.spendListing(steps)) {
        throw std::length_error("Overrides list the segment tree past the limit of " +
                                std::to_string(kMaxOverrideListing) + " path steps at override '" + key + "'");
    }
}

}  // namespace

// Lists in pre-order: each segment, then its branch children, then its partitions. For a root "a"
// whose branch "x" holds "b", this gives "a" with parts [(a,"")] and then "a.b" with parts
// [(a,"x"),(b,"")]. Partitions keep the plain prefix, so their parent's part has an empty value.
void collectSegmentPaths(const std::vector<SegmentPtr>& segments, const std::vector<SegmentPathPart>& prefix,
                         std::vector<SegmentPathEntry>& entries) {
    // An override may hang a whole tree below a segment, so the tree it lists
    // next can be deeper than any the reader gave.
    if (!segments.empty() && pastSegmentDepth(prefix.size() + 1)) throw SegmentDepthError(segments.front()->name);
    for (const SegmentPtr& segment : segments) {
        std::vector<SegmentPathPart> parts = prefix;
        parts.push_back({segment->name, ""});
        entries.push_back({segment, joinedNames(parts), parts});
        for (const auto& [key, children] : segment->branches) {
            std::vector<SegmentPathPart> branchParts = parts;
            branchParts.back().value = key;
            collectSegmentPaths(children, branchParts, entries);
        }
        if (!segment->partitions.empty()) collectSegmentPaths(segment->partitions, parts, entries);
    }
}

bool matchOverridePattern(const std::vector<OverridePatternPart>& pattern, const std::vector<SegmentPathPart>& parts,
                          std::size_t patternIndex, std::size_t partIndex) {
    std::size_t i = patternIndex;
    std::size_t j = partIndex;
    // The loop advances one pattern part per path part, and recursion happens only at "**".
    while (i < pattern.size()) {
        const OverridePatternPart& piece = pattern[i];
        if (piece.matchAny) {
            // "**" tries every split point from j to the end inclusive, so it may match zero
            // parts. For [a][**][c] against a.b.c, split 1 fails on b, and split 2 matches c and
            // ends with every part consumed.
            if (j > parts.size()) return false;
            for (std::size_t k = j; k <= parts.size(); ++k) {
                if (matchOverridePattern(pattern, parts, i + 1, k)) return true;
            }
            return false;
        }
        if (j == parts.size()) return false;
        if (!piece.matchOne) {
            if (piece.name != parts[j].name) return false;
            // A value is compared only when the pattern part has one. A bare name matches any
            // branch value.
            if (piece.value && *piece.value != parts[j].value) return false;
        }
        ++i;
        ++j;
    }
    // The match succeeds only when the pattern also used up every path part.
    return j == parts.size();
}

void applySegmentOverrides(std::vector<SegmentPtr>& roots, const Json::Value& overrides,
                           const SegmentTemplates& templates, SegmentBudget& budget) {
    // Overrides that are not an object are ignored as a whole, and so is any key below whose value
    // is not an object.
    if (!overrides.isObject()) return;
    auto log = getLogger("tarvo.schema_loader");
    for (const std::string& key : overrides.getMemberNames()) {
        const Json::Value& object = overrides[key];
        if (!object.isObject()) continue;
        std::vector<SegmentPathEntry> entries;
        // Listed again for each key, so the selection sees the tree as earlier keys left it.
        collectSegmentPaths(roots, {}, entries);
        spendListing(budget, entries, key);
        const auto targets = selectTargets(entries, key);
        if (targets.empty()) {
            log->debug("Override target '{}' not found in segment tree", key);
            continue;
        }
        for (const SegmentPathEntry& entry : targets) {
            // Each target gets its own freshly parsed override, so the budget is charged once per
            // target.
            applyOverride(*entry.segment, object, templates, budget);
            log->debug("Applied override '{}' to segment '{}'", key, entry.path);
        }
    }
}

}  // namespace tarvo::core

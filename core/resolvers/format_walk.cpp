// The context-to-location walk: pathFromContext's candidates loop, where the
// deprecated-preferring walk is decided, FormatWalk and its LevelFormatter, which
// hold writePathRecursive, the endpoint filter and prepopulateContext.
// Tested by tests/core/resolvers/path_from_context_test.cpp and format_walk_test.cpp.
#include "resolvers/format_walk.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "ascii.h"
#include "resolvers/endpoint_index.h"
#include "resolvers/map_entries.h"
#include "resolvers/segment_formatting.h"
#include "resolvers/segment_parsing.h"
#include "resolvers/segment_text.h"
#include "schema/segment_depth_error.h"
#include "tarvo/logging.h"
#include "tarvo/placeholder_value.h"
#include "tarvo/utils.h"

namespace tarvo::resolvers {
namespace {

constexpr int kMaxFormatDepth = 100;

bool flagged(const TarvoSegment& segment, SegmentFlags flag) { return hasFlag(segment.flags, flag); }

bool succeeded(ResolverStatus status) { return hasFlag(status, ResolverStatus::SUCCESS); }

// A location of the URI form starts with its scheme; values never come first,
// so this cannot be forged by a context value.
bool startsWithScheme(const std::string& location) {
    if (location.empty() || !core::ascii::isAlpha(location.front())) return false;
    std::size_t pos = 1;
    while (pos < location.size() &&
           (core::ascii::isAlnum(location[pos]) || location[pos] == '+' || location[pos] == '-' ||
            location[pos] == '.')) {
        ++pos;
    }
    return location.compare(pos, 3, "://") == 0;
}

// The part of a location that names a place: for a URI, its query and fragment
// are data, not path.
std::string pathPart(const std::string& location) {
    if (!startsWithScheme(location)) return location;
    const std::size_t data = location.find_first_of("?#", location.find("://") + 3);
    return location.substr(0, data);
}

// True when the normalised location no longer lies at or below the normalised
// root, as happens when a value such as "../../etc" climbs out of it.
bool leavesRoot(const std::string& root, const std::string& location) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(pathPart(root)).lexically_normal();
    const fs::path target = fs::path(pathPart(location)).lexically_normal();
    auto at = target.begin();
    for (const fs::path& element : base) {
        if (element.empty()) continue;  // a trailing separator of the root
        if (at == target.end() || *at != element) return true;
        ++at;
    }
    for (; at != target.end(); ++at) {
        if (*at == "..") return true;
    }
    return false;
}

bool containsPlaceholder(const std::any& value) {
    if (std::any_cast<PlaceholderValue>(&value) != nullptr) return true;
    if (const auto* nested = std::any_cast<Context>(&value)) {
        for (const auto& [key, element] : *nested) {
            if (containsPlaceholder(element)) return true;
        }
        return false;
    }
    if (const auto* list = std::any_cast<std::vector<std::any>>(&value)) {
        for (const std::any& element : *list) {
            if (containsPlaceholder(element)) return true;
        }
    }
    return false;
}

bool contextHasPlaceholder(const Context& context) {
    for (const auto& [key, value] : context) {
        if (containsPlaceholder(value)) return true;
    }
    return false;
}

// A walk result's matches, taken out of the result (which is not used again).
std::vector<TarvoResolveMatch> collectPathMatches(TarvoPathResolve&& result) {
    if (!result.matches.empty()) return std::move(result.matches);
    if (result.resolved_path) return {matchFields(result)};
    return {};
}

const SegmentList* branchList(const TarvoSegment& segment, const std::string& key) {
    auto found = segment.branches.find(key);
    return found == segment.branches.end() ? nullptr : &found->second;
}

// One match succeeds plainly; more than one is an ambiguous success.
ResolverStatus statusOfMatches(const std::vector<TarvoResolveMatch>& matches) {
    return matches.size() == 1 ? ResolverStatus::SUCCESS : ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS;
}

// The result reads as its first match.
void readAsFirstMatch(TarvoPathResolve& result) {
    const TarvoResolveMatch& first = result.matches.front();
    result.resolved_path = first.resolved_path;
    result.schema_endpoint = first.schema_endpoint;
    result.schema_endpoint_path = first.schema_endpoint_path;
    result.used_deprecated_traversal = first.used_deprecated_traversal;
}

// What the debug lines show of a result, without copying or converting anything
// while debug lines are off.
std::uint32_t statusBits(ResolverStatus status) { return static_cast<std::uint32_t>(status); }

const std::string& shownPath(const TarvoPathResolve& result) {
    static const std::string none;
    if (result.resolved_path) return *result.resolved_path;
    if (!result.matches.empty() && result.matches.front().resolved_path) return *result.matches.front().resolved_path;
    return none;
}

// The names of the segments above a level, linked from the nearest; their dotted
// text is written out only for a match.
struct NameChain {
    const NameChain* above = nullptr;
    const std::string* name = nullptr;

    // Each name joins the text with a "." unless the text is still empty.
    std::string dotted() const {
        std::size_t most = 0;
        for (const NameChain* link = this; link != nullptr; link = link->above) {
            if (link->name != nullptr) most += link->name->size() + 1;
        }
        std::string text;
        text.reserve(most);
        appendTo(text);
        return text;
    }

private:
    // The chain is as deep as the walk, which is bounded.
    void appendTo(std::string& text) const {
        if (above != nullptr) above->appendTo(text);
        if (name == nullptr) return;
        if (!text.empty()) text += '.';
        text += *name;
    }
};

// One walk of a schema's segment tree for one context, in one mode: what every
// level shares.
class FormatWalk {
public:
    // With an index, siblings that cannot reach a requested endpoint are not
    // formatted: such a walk answers the same when it succeeds, but its partial
    // locations may fall short of the full walk's. Without contexts in its
    // results, the caller puts the walk's context into the answer it keeps.
    FormatWalk(GenericResolver::Impl& engine, const SchemaPtr& schema, const Context& context,
               WalkMode mode, const EndpointIndex* index = nullptr, bool contextsInResults = true,
               const EndpointIndex::Request* request = nullptr)
        : engine_(engine),
          log_(engine.resolverLog()),
          schema_(schema),
          context_(context),
          mode_(mode),
          index_(index),
          request_(request),
          contextsInResults_(contextsInResults) {}

    TarvoPathResolve fromRoot(const std::string& root, const OptionalList& endpointFilter) {
        if (endpointFilter) requestedNames_ = &*endpointFilter;
        return writePathRecursive(schema_->root_segments, root, endpointFilter, 0, NameChain{}, false);
    }

    // The siblings at one parent location; `prefix` names the segments above them.
    TarvoPathResolve writePathRecursive(const SegmentList& segments, const std::string& parent,
                                        const OptionalList& endpointFilter, int depth,
                                        const NameChain& prefix, bool usedDeprecated);

    GenericResolver::Impl& engine() { return engine_; }
    spdlog::logger& log() { return log_; }
    const SchemaPtr& schema() const { return schema_; }
    const Context& context() const { return context_; }
    WalkMode mode() const { return mode_; }

    void putContext(Context& into) const {
        if (contextsInResults_) into = context_;
    }

    // `request` is the index's reading of the endpoint filter the walk started with.
    bool mayReach(const TarvoSegment& segment, const OptionalList& endpointFilter) const {
        if (index_ == nullptr || !endpointFilter) return true;
        if (request_ != nullptr && &*endpointFilter == requestedNames_) return index_->mayReach(segment, *request_);
        return index_->mayReach(segment, *endpointFilter);
    }

    // The location of one segment's text below the parent.
    std::string join(const std::string& parent, const std::string& text) {
        ISegmenter* joiner = segmenter();
        if (joiner == nullptr) return parent + "/" + text;
        // One list for every join of the walk: a join finishes before the next starts.
        if (oneText_.empty()) oneText_.emplace_back();
        oneText_.front() = text;
        return joiner->joinSegments(parent, oneText_);
    }

private:
    GenericResolver::Impl& engine_;
    spdlog::logger& log_;
    const SchemaPtr& schema_;
    const Context& context_;
    const WalkMode mode_;
    const EndpointIndex* index_;
    const EndpointIndex::Request* request_;
    const std::vector<std::string>* requestedNames_ = nullptr;
    const bool contextsInResults_;
    std::shared_ptr<ISegmenter> segmenter_;
    bool segmenterLooked_ = false;
    std::vector<std::string> oneText_;

    ISegmenter* segmenter() {
        if (!segmenterLooked_) {
            segmenter_ = engine_.registry().getSegmenter(schema_->info.segmenter_uid);
            segmenterLooked_ = true;
        }
        return segmenter_.get();
    }
};

// One level of the format walk: the siblings at one parent location.
class LevelFormatter {
public:
    LevelFormatter(FormatWalk& walk, const std::string& parent, const OptionalList& endpointFilter,
                   int depth, const NameChain& prefix, bool usedDeprecated)
        : walk_(walk),
          log_(walk.log()),
          parent_(parent),
          context_(walk.context()),
          schema_(walk.schema()),
          endpointFilter_(endpointFilter),
          depth_(depth),
          prefix_(prefix),
          usedDeprecated_(usedDeprecated) {}

    TarvoPathResolve format(const SegmentList& siblings) {
        const WalkMode mode = walk_.mode();
        const bool prefersDeprecated = mode.deprecatedTraversal && anyDeprecated(siblings);
        SegmentList deferred;
        for (const auto& sibling : siblings) {
            const bool deprecated = flagged(*sibling, SegmentFlags::DEPRECATED);
            if (deprecated && !mode.includeDeprecated) {
                deferred.push_back(sibling);
                continue;
            }
            if (!deprecated && prefersDeprecated) continue;
            if (flagged(*sibling, SegmentFlags::READONLY) && !readonlyFormattable()) continue;
            if (!walk_.mayReach(*sibling, endpointFilter_)) continue;
            std::vector<TarvoResolveMatch> matches = formatSibling(*sibling);
            if (!matches.empty()) return levelResult(std::move(matches));
        }
        if (auto found = formatDeferred(deferred)) return std::move(*found);
        return bestPartial();
    }

private:
    static bool anyDeprecated(const SegmentList& siblings) {
        for (const auto& sibling : siblings) {
            if (flagged(*sibling, SegmentFlags::DEPRECATED)) return true;
        }
        return false;
    }

    // A read-only segment is formatted only while the context still holds a
    // placeholder marker.
    bool readonlyFormattable() {
        if (!readonlyFormattable_) readonlyFormattable_ = contextHasPlaceholder(context_);
        return *readonlyFormattable_;
    }

    std::vector<TarvoResolveMatch> formatSibling(const TarvoSegment& sibling) {
        const SegmentText text = formatSegmentText(walk_.engine(), sibling, context_, parent_, schema_,
                                                   endpointFilter_, walk_.mode().includeDeprecated);
        if (!text.result.success) return {};
        std::vector<TarvoResolveMatch> collected;
        if (text.result.matches.empty()) {
            formatText(sibling, text.result.output, text.option, collected);
        } else {
            for (const std::string& each : text.result.matches) formatText(sibling, each, text.option, collected);
        }
        return distinct(std::move(collected));
    }

    static std::vector<TarvoResolveMatch> distinct(std::vector<TarvoResolveMatch> collected) {
        if (collected.size() < 2) return collected;
        std::vector<TarvoResolveMatch> kept;
        for (TarvoResolveMatch& match : collected) {
            const bool keyed = match.resolved_path && !match.resolved_path->empty();
            bool repeated = false;
            for (const TarvoResolveMatch& earlier : kept) {
                repeated = repeated || (keyed && earlier.resolved_path == match.resolved_path);
            }
            if (!repeated) kept.push_back(std::move(match));
        }
        return kept;
    }

    // Below the root only the matches are read; the root's result also reads as
    // its first match.
    TarvoPathResolve levelResult(std::vector<TarvoResolveMatch> matches) const {
        TarvoPathResolve result;
        result.status = statusOfMatches(matches);
        result.used_deprecated_traversal = matches.front().used_deprecated_traversal;
        result.schema_uid = schema_->info.uid;
        result.matches = std::move(matches);
        if (depth_ == 0) {
            readAsFirstMatch(result);
            walk_.putContext(result.context);
        }
        return result;
    }

    // One location of a sibling and everything formatted below it.
    struct Place {
        const TarvoSegment& segment;
        std::string location;
        NameChain endpointPath;
        bool deprecated;
    };

    void formatText(const TarvoSegment& sibling, const std::string& text,
                    const std::optional<std::string>& option, std::vector<TarvoResolveMatch>& collected) {
        Place place{sibling, walk_.join(parent_, text),
                    NameChain{&prefix_, &sibling.name},
                    usedDeprecated_ || flagged(sibling, SegmentFlags::DEPRECATED)};
        // Only a text that climbs can take the location out of the root.
        if (text.find("..") != std::string::npos && leavesRoot(schema_->info.root_path, place.location)) {
            log_.debug("Write path for '{}' leaves the root '{}': '{}'", sibling.name,
                       schema_->info.root_path, place.location);
            return;
        }
        log_.debug("Write path for '{}': '{}' -> '{}'", sibling.name, parent_, place.location);

        std::optional<std::string> branchKey = option;
        if (!branchKey && (sibling.branches.count(text) != 0 || sibling.branch_endpoints.count(text) != 0)) {
            branchKey = text;
        }
        if (endpointFilter_ && !sibling.endpoint.empty() && requestedMatch(endpointFilter_, sibling.endpoint)) {
            formatEndpoint(place, collected);
            return;
        }
        const SegmentList* defaults = branchList(sibling, "");
        const std::size_t defaultCount = defaults != nullptr ? defaults->size() : 0;
        log_.debug("Segment '{}' has {} branches, {} default children", sibling.name,
                   sibling.branches.size(), defaultCount);

        if (branchKey && sibling.branches.count(*branchKey) == 0) {
            auto declared = sibling.branch_endpoints.find(*branchKey);
            if (endpointFilter_ && declared != sibling.branch_endpoints.end()) {
                if (requestedMatch(endpointFilter_, declared->second)) {
                    collected.push_back(ownMatch(place, declared->second));
                }
                return;
            }
        }
        if (formatSwitch(place, branchKey, collected)) return;
        if (defaultCount > 0) {
            formatDefaults(place, *defaults, collected);
            return;
        }
        formatLeaf(place, collected);
    }

    // The requested endpoint is reached: the segment's default children are
    // formatted without further constraint, then the segment's own location.
    void formatEndpoint(const Place& place, std::vector<TarvoResolveMatch>& collected) {
        // The name that was matched: a functor below may give the segment another.
        const std::string endpoint = place.segment.endpoint;
        const SegmentList* defaults = branchList(place.segment, "");
        if (defaults != nullptr && !defaults->empty()) {
            TarvoPathResolve below = walk_.writePathRecursive(
                *defaults, place.location, std::nullopt, depth_ + 1, place.endpointPath, place.deprecated);
            if (succeeded(below.status)) {
                below.schema_endpoint = endpoint;
                below.schema_uid = schema_->info.uid;
                const std::string endpointPath = place.endpointPath.dotted();
                if (!below.schema_endpoint_path) below.schema_endpoint_path = endpointPath;
                if (place.deprecated) below.used_deprecated_traversal = true;
                for (TarvoResolveMatch& match : collectPathMatches(std::move(below))) {
                    match.schema_uid = schema_->info.uid;
                    match.schema_endpoint = endpoint;
                    match.schema_endpoint_path = endpointPath;
                    if (place.deprecated) match.used_deprecated_traversal = true;
                    collected.push_back(std::move(match));
                }
            }
        }
        collected.push_back(ownMatch(place, endpoint));
    }

    // True when the text is done: a branch endpoint was met or a branch succeeded.
    // A functor below a branch may give the segment new branches; the walk goes
    // on with those it started with.
    bool formatSwitch(const Place& place, const std::optional<std::string>& branchKey,
                     std::vector<TarvoResolveMatch>& collected) {
        bool anySucceeded = false;
        for (const auto& [key, children] : entriesOf(place.segment.branches)) {
            if (key.empty() || (branchKey && key != *branchKey)) continue;
            auto declared = place.segment.branch_endpoints.find(key);
            if (endpointFilter_ && declared != place.segment.branch_endpoints.end()) {
                if (const std::string* requested = requestedMatch(endpointFilter_, declared->second)) {
                    log_.debug("Branch '{}' matches endpoint '{}' at path '{}'", key, *requested,
                               place.location);
                    collected.push_back(ownMatch(place, *requested));
                    return true;
                }
                if (anySucceeded) return true;
            }
            log_.debug("Trying switch branch '{}' with {} segs", key, children.size());
            TarvoPathResolve below = walk_.writePathRecursive(
                children, place.location, endpointFilter_, depth_ + 1, place.endpointPath, place.deprecated);
            log_.debug("Branch '{}' result: status={}, path='{}'", key, statusBits(below.status),
                       shownPath(below));
            if (succeeded(below.status)) {
                collectBelow(place, below, collected);
                anySucceeded = true;
            }
        }
        return anySucceeded;
    }

    void formatDefaults(const Place& place, const SegmentList& defaults,
                        std::vector<TarvoResolveMatch>& collected) {
        log_.debug("Recursing into {} default children of '{}'", defaults.size(), place.segment.name);
        TarvoPathResolve below = walk_.writePathRecursive(
            defaults, place.location, endpointFilter_, depth_ + 1, place.endpointPath, place.deprecated);
        log_.debug("Default children result: status={}, path='{}'", statusBits(below.status),
                   shownPath(below));
        if (succeeded(below.status)) collectBelow(place, below, collected);
    }

    void collectBelow(const Place& place, TarvoPathResolve& below, std::vector<TarvoResolveMatch>& collected) {
        if (place.deprecated) below.used_deprecated_traversal = true;
        std::vector<TarvoResolveMatch> matches = collectPathMatches(std::move(below));
        if (collected.empty()) {
            collected = std::move(matches);
            return;
        }
        for (TarvoResolveMatch& match : matches) collected.push_back(std::move(match));
    }

    void formatLeaf(const Place& place, std::vector<TarvoResolveMatch>& collected) {
        if (place.segment.branches.size() >= 2) return;
        if (!endpointFilter_) {
            collected.push_back(ownMatch(place, std::nullopt));
            return;
        }
        // A leaf short of the requested endpoint is remembered only as how far
        // the walk got.
        if (place.location.size() > bestLocation_.value_or(parent_).size()) bestLocation_ = place.location;
    }

    TarvoResolveMatch ownMatch(const Place& place, std::optional<std::string> endpoint) const {
        TarvoResolveMatch match;
        match.status = ResolverStatus::SUCCESS;
        match.resolved_path = place.location;
        walk_.putContext(match.context);
        match.schema_uid = schema_->info.uid;
        match.schema_endpoint = std::move(endpoint);
        match.schema_endpoint_path = place.endpointPath.dotted();
        match.used_deprecated_traversal = place.deprecated;
        return match;
    }

    // Deprecated siblings stand aside while deprecated segments are not
    // included: their children are formatted directly below the parent.
    std::optional<TarvoPathResolve> formatDeferred(const SegmentList& deferred) {
        for (const auto& segment : deferred) {
            if (!evaluateFormatExpressions(walk_.engine(), *segment, context_, parent_, schema_).success) continue;
            for (const auto& [key, children] : entriesOf(segment->branches)) {
                TarvoPathResolve below =
                    walk_.writePathRecursive(children, parent_, endpointFilter_, depth_ + 1, prefix_, true);
                if (succeeded(below.status)) {
                    if (depth_ == 0 && !below.matches.empty()) readAsFirstMatch(below);
                    below.used_deprecated_traversal = true;
                    if (depth_ == 0) walk_.putContext(below.context);
                    return below;
                }
            }
        }
        return std::nullopt;
    }

    TarvoPathResolve bestPartial() const {
        TarvoPathResolve result;
        result.status = ResolverStatus::PARTIAL;
        result.resolved_path = bestLocation_.value_or(parent_);
        if (depth_ == 0) walk_.putContext(result.context);
        if (bestLocation_) result.schema_uid = schema_->info.uid;
        return result;
    }

    FormatWalk& walk_;
    spdlog::logger& log_;
    const std::string& parent_;
    const Context& context_;
    const SchemaPtr& schema_;
    const OptionalList& endpointFilter_;
    int depth_;
    const NameChain& prefix_;
    bool usedDeprecated_;

    std::optional<bool> readonlyFormattable_;
    std::optional<std::string> bestLocation_;
};

TarvoPathResolve FormatWalk::writePathRecursive(const SegmentList& segments, const std::string& parent,
                                                const OptionalList& endpointFilter, int depth,
                                                const NameChain& prefix, bool usedDeprecated) {
    if (depth > kMaxFormatDepth || segments.empty()) {
        TarvoPathResolve result;
        result.status = endpointFilter ? ResolverStatus::PARTIAL : ResolverStatus::SUCCESS;
        result.resolved_path = parent;
        putContext(result.context);
        result.schema_uid = schema_->info.uid;
        return result;
    }
    return LevelFormatter(*this, parent, endpointFilter, depth, prefix, usedDeprecated).format(segments);
}

// ---------------------------------------------------------------------------
// Endpoint filter
// ---------------------------------------------------------------------------

bool listed(const std::vector<std::string>& names, const std::optional<std::string>& name) {
    if (!name) return false;
    for (const std::string& each : names) {
        if (each == *name) return true;
    }
    return false;
}

// The normalised elements of a path, as isSubPath compares them.
std::optional<std::vector<std::string>> pathElements(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    std::vector<std::string> elements;
    for (const auto& element : std::filesystem::path(*path).lexically_normal()) elements.push_back(element.string());
    return elements;
}

bool strictlyBelow(const std::optional<std::vector<std::string>>& parent,
                   const std::optional<std::vector<std::string>>& child) {
    if (!parent || !child || *parent == *child || child->size() <= parent->size()) return false;
    return std::equal(parent->begin(), parent->end(), child->begin());
}

// Among matches of one endpoint, nested locations give way: with includeChildren
// the deepest survive, otherwise the shallowest.
std::vector<TarvoResolveMatch> reduceByNesting(std::vector<TarvoResolveMatch> filtered, bool includeChildren) {
    if (filtered.size() < 2) return filtered;
    std::vector<std::optional<std::vector<std::string>>> elements;
    for (const TarvoResolveMatch& match : filtered) elements.push_back(pathElements(match.resolved_path));
    std::vector<bool> dropped(filtered.size(), false);
    bool anyKept = false;
    for (std::size_t m = 0; m < filtered.size(); ++m) {
        for (std::size_t o = 0; o < filtered.size() && !dropped[m]; ++o) {
            if (o == m || filtered[o].schema_endpoint != filtered[m].schema_endpoint) continue;
            dropped[m] = includeChildren ? strictlyBelow(elements[m], elements[o]) : strictlyBelow(elements[o], elements[m]);
        }
        anyKept = anyKept || !dropped[m];
    }
    if (!anyKept) return filtered;
    std::vector<TarvoResolveMatch> surviving;
    for (std::size_t m = 0; m < filtered.size(); ++m) {
        if (!dropped[m]) surviving.push_back(std::move(filtered[m]));
    }
    return surviving;
}

void filterPathMatches(TarvoPathResolve& result, const OptionalList& endpointFilter, bool includeChildren) {
    if (!endpointFilter || endpointFilter->empty()) return;
    const bool own = result.matches.empty();
    std::vector<TarvoResolveMatch> candidates;
    if (own) {
        candidates.push_back(matchFields(result));
    } else {
        candidates = std::move(result.matches);
    }
    auto requested = [&](const TarvoResolveMatch& match) { return listed(*endpointFilter, match.schema_endpoint); };
    std::vector<TarvoResolveMatch> filtered;
    std::vector<TarvoResolveMatch> others;
    if (std::all_of(candidates.begin(), candidates.end(), requested)) {
        filtered = std::move(candidates);
    } else {
        for (TarvoResolveMatch& match : candidates) (requested(match) ? filtered : others).push_back(std::move(match));
    }
    if (filtered.empty()) {
        if (!own) result.matches = std::move(others);
        return;
    }
    std::vector<TarvoResolveMatch> surviving = reduceByNesting(std::move(filtered), includeChildren);
    result.status = statusOfMatches(surviving);
    result.matches = std::move(surviving);
    readAsFirstMatch(result);
    result.context = result.matches.front().context;
    result.schema_uid = result.matches.front().schema_uid;
}

// ---------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------

TarvoResolveMatch walkMatch(const TarvoPathResolve& walk, const std::string& uid, bool usedDeprecated) {
    TarvoResolveMatch match;
    match.status = ResolverStatus::SUCCESS;
    match.resolved_path = walk.resolved_path;
    match.schema_endpoint = walk.schema_endpoint;
    match.schema_endpoint_path = walk.schema_endpoint_path;
    match.schema_uid = uid;
    match.used_deprecated_traversal = usedDeprecated;
    return match;
}

// Two valid locations, one reached through deprecated segments and one not.
TarvoPathResolve ambiguousAnswer(const TarvoPathResolve& plain, const TarvoPathResolve& deprecated,
                                 const std::optional<std::string>& resolvedPath, const std::string& uid) {
    TarvoPathResolve answer;
    answer.status = ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS;
    answer.resolved_path = resolvedPath;
    answer.schema_uid = uid;
    answer.used_deprecated_traversal = true;
    answer.matches.push_back(walkMatch(plain, uid, false));
    answer.matches.push_back(walkMatch(deprecated, uid, true));
    return answer;
}

bool longerThan(const TarvoPathResolve& candidate, const TarvoPathResolve& best) {
    if (!candidate.resolved_path) return false;
    return !best.resolved_path || candidate.resolved_path->size() > best.resolved_path->size();
}

// The first walk went through deprecated segments: a walk without them that
// also succeeds competes with it.
template <typename Walk>
std::optional<TarvoPathResolve> competeWithoutDeprecated(const TarvoPathResolve& first, const Walk& walk,
                                                        const std::string& uid) {
    const TarvoPathResolve plain = walk(WalkMode{false, false});
    if (!succeeded(plain.status)) return std::nullopt;
    return ambiguousAnswer(plain, first, plain.resolved_path, uid);
}

// The first walk used no deprecated segment: a walk that prefers them and ends
// elsewhere competes with it.
template <typename Walk>
std::optional<TarvoPathResolve> competeWithDeprecated(const TarvoPathResolve& first, const Walk& walk,
                                                     const std::string& uid) {
    const TarvoPathResolve preferring = walk(WalkMode{true, true});
    if (!succeeded(preferring.status) || preferring.resolved_path == first.resolved_path) return std::nullopt;
    return ambiguousAnswer(first, preferring, first.resolved_path, uid);
}

}  // namespace

bool isSubPath(const std::optional<std::string>& parent, const std::optional<std::string>& child) {
    return strictlyBelow(pathElements(parent), pathElements(child));
}

TarvoPathResolve formatFromRoot(GenericResolver::Impl& engine, const SchemaPtr& schema,
                                const Context& context, const OptionalList& endpointFilter,
                                WalkMode mode) {
    engine.lookUpResolverLog();
    return FormatWalk(engine, schema, context, mode).fromRoot(schema->info.root_path, endpointFilter);
}

namespace {

using Candidates = std::vector<std::reference_wrapper<const TarvoSchemaInfo>>;

// One pass over the candidate schemas, each walked in the resolver's own mode;
// with deprecated segments included, a second walk in the other mode decides
// whether the answer is ambiguous. A pruned pass walks only what can reach a
// requested endpoint, which every success needs; its failures are not the full
// walk's, so it answers only with a success and keeps no best partial. The
// caller's context is copied only when prepopulation adds to it, and into an
// answer only once it is chosen.
class CandidatePass {
public:
    CandidatePass(GenericResolver::Impl& engine, const Context& context, const OptionalList& endpointFilter,
                  bool includeChildren, bool pruned)
        : engine_(engine),
          given_(context),
          endpointFilter_(endpointFilter),
          includeChildren_(includeChildren),
          pruned_(pruned) {
        best_.status = ResolverStatus::ERROR;
    }

    std::optional<TarvoPathResolve> run(const Candidates& candidates) {
        for (const TarvoSchemaInfo& info : candidates) {
            const SchemaPtr schema = engine_.loader().tryLoadSchema(info.uid);
            if (!schema) continue;
            try {
                if (auto answer = runCandidate(info, schema)) return answer;
            } catch (const core::SegmentDepthError& error) {
                passOver(info, error);
            }
        }
        return std::nullopt;
    }

    TarvoPathResolve best() { return std::move(best_); }

private:
    // A tree deeper than the bound fails the candidate before its prepopulation
    // changes anything, unless a functor deepens it while prepopulation runs.
    std::optional<TarvoPathResolve> runCandidate(const TarvoSchemaInfo& info, const SchemaPtr& schema) {
        // Held for the walk: a functor that edits the schema may have the
        // engine index it anew meanwhile.
        const std::shared_ptr<const EndpointIndex> held = engine_.endpointIndex(schema);
        const EndpointIndex& index = *held;
        if (const std::string* deep = index.pastDepthBound()) throw core::SegmentDepthError(*deep);
        if (index.prepopulates()) {
            if (!prepopulated_) prepopulated_ = given_;
            prepopulateContext(engine_, schema->root_segments, *prepopulated_, schema);
        }
        if (pruned_ && !index.schemaMayReach(*endpointFilter_)) return std::nullopt;
        std::optional<EndpointIndex::Request> request;
        if (pruned_) request = index.request(*endpointFilter_);
        auto answer = walkSchema(info, schema, pruned_ ? &index : nullptr, request ? &*request : nullptr);
        if (answer) putContext(*answer);
        return answer;
    }

    // Told by the full pass alone: a pruned pass is followed by one unless it succeeds.
    void passOver(const TarvoSchemaInfo& info, const core::SegmentDepthError& error) const {
        if (!pruned_) operationLog()->error("Schema '{}' is passed over: {}", info.uid, error.what());
    }

    const Context& working() const { return prepopulated_ ? *prepopulated_ : given_; }

    // Every match of a walk carries the context the walk formatted from.
    void putContext(TarvoPathResolve& result) const {
        result.context = working();
        for (TarvoResolveMatch& match : result.matches) match.context = working();
    }

    std::optional<TarvoPathResolve> walkSchema(const TarvoSchemaInfo& info, const SchemaPtr& schema,
                                               const EndpointIndex* index,
                                               const EndpointIndex::Request* request) {
        auto walk = [&](WalkMode mode) {
            return FormatWalk(engine_, schema, working(), mode, index, false, request)
                .fromRoot(info.root_path, endpointFilter_);
        };
        const WalkMode ordinary = WalkMode::ordinary(engine_.options());
        TarvoPathResolve first = walk(ordinary);
        first.schema_uid = info.uid;
        filterPathMatches(first, endpointFilter_, includeChildren_);
        if (!succeeded(first.status)) {
            if (!pruned_ && longerThan(first, best_)) {
                best_ = std::move(first);
                putContext(best_);
            }
            return std::nullopt;
        }
        if (!ordinary.includeDeprecated) return first;
        std::optional<TarvoPathResolve> answer =
            first.used_deprecated_traversal ? competeWithoutDeprecated(first, walk, info.uid)
                                            : competeWithDeprecated(first, walk, info.uid);
        if (!answer) return first;
        filterPathMatches(*answer, endpointFilter_, includeChildren_);
        return answer;
    }

    GenericResolver::Impl& engine_;
    const Context& given_;
    std::optional<Context> prepopulated_;
    const OptionalList& endpointFilter_;
    bool includeChildren_;
    bool pruned_;
    TarvoPathResolve best_;
};

}  // namespace

TarvoPathResolve pathFromContext(GenericResolver::Impl& engine, const Context& context,
                                 const OptionalList& endpointFilter, const OptionalList& schemaFilter,
                                 bool includeChildren) {
    operationLog()->info("pathFromContext");
    engine.lookUpResolverLog();
    engine.ensureInitialized();
    const Candidates candidates = engine.getMatchingSchemas(engine.chooseSchemaFilter(schemaFilter), std::nullopt);
    if (candidates.empty()) {
        TarvoPathResolve result;
        result.status = ResolverStatus::ERROR;
        result.context = context;
        return result;
    }
    if (endpointFilter && !endpointFilter->empty()) {
        if (auto answer = CandidatePass(engine, context, endpointFilter, includeChildren, true).run(candidates)) {
            return std::move(*answer);
        }
    }
    CandidatePass full(engine, context, endpointFilter, includeChildren, false);
    if (auto answer = full.run(candidates)) return std::move(*answer);
    return full.best();
}

// ---------------------------------------------------------------------------
// Prepopulation
// ---------------------------------------------------------------------------

namespace {

// The first candidate key holding a non-empty text or a placeholder marker.
struct UpdateValue {
    std::string text;
    bool placeholder = false;
};

std::vector<std::string> candidateKeys(const TarvoSegment& segment) {
    std::vector<std::string> keys = segment.format_update_keys;
    for (const auto& [name, target] : segment.targets) {
        bool known = false;
        for (const std::string& key : keys) known = known || key == name;
        if (!known) keys.push_back(name);
    }
    return keys;
}

std::optional<UpdateValue> updateValue(const TarvoSegment& segment, const Context& context) {
    for (const std::string& key : candidateKeys(segment)) {
        std::any value;
        try {
            value = core::getNestedValue(context, key);
        } catch (const std::out_of_range&) {
            continue;
        }
        if (const auto* text = std::any_cast<std::string>(&value)) {
            if (!text->empty()) return UpdateValue{*text, false};
        } else if (const auto* marker = std::any_cast<PlaceholderValue>(&value)) {
            return UpdateValue{marker->value(), true};
        }
    }
    return std::nullopt;
}

bool present(const Context& context, const std::string& key) {
    try {
        core::getNestedValue(context, key);
        return true;
    } catch (const std::out_of_range&) {
        return false;
    }
}

// `segments` lie at `level`.
void prepopulateLevel(GenericResolver::Impl& engine, const SegmentList& segments, std::size_t level,
                      Context& context, const SchemaPtr& schema) {
    if (!segments.empty() && core::pastSegmentDepth(level)) throw core::SegmentDepthError(segments.front()->name);
    spdlog::logger& log = engine.resolverLog();
    for (const auto& segment : segments) {
        log.trace("prepopulate visiting segment '{}' formatUpdateKeys={}", segment->name,
                   segment->format_update_keys.size());
        if (!segment->format_update_keys.empty()) {
            const std::optional<UpdateValue> value = updateValue(*segment, context);
            if (!value || value->text.empty()) continue;
            std::vector<std::string> missing;
            for (const std::string& key : segment->format_update_keys) {
                if (!present(context, key)) missing.push_back(key);
            }
            if (missing.empty()) continue;
            if (value->placeholder) {
                for (const std::string& key : missing) core::setNestedValue(context, key, PlaceholderValue(value->text));
                continue;
            }
            log.debug("Prepopulating context for '{}' with value '{}'", segment->name, value->text);
            const SegmentParseResult parsed =
                resolveSegmentParse(engine, *segment, value->text, schema->info.root_path, context, schema);
            const bool success = hasFlag(parsed.status, ResolverStatus::SUCCESS);
            log.debug("Prepopulate read result for '{}': success={}, outputs={}", segment->name, success,
                       parsed.context.size());
            if (success) {
                core::deepMerge(context, parsed.context);
                log.debug("Prepopulate enriched context with {} top-level keys", parsed.context.size());
            }
        }
        for (const auto& [key, children] : entriesOf(segment->branches)) {
            prepopulateLevel(engine, children, level + 1, context, schema);
        }
    }
}

}  // namespace

void prepopulateContext(GenericResolver::Impl& engine, const SegmentList& segments, Context& context,
                        const SchemaPtr& schema) {
    prepopulateLevel(engine, segments, 1, context, schema);
}

}  // namespace tarvo::resolvers

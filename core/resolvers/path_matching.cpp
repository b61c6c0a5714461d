/*
 * Resolves a location into a context by walking each candidate schema's segment tree.
 * contextFromPath picks candidate schemas, splits the path with each schema's segmenter,
 * optionally trims the segments, and passes them to resolveCandidate, which starts
 * resolvePathRecursive at the schema's root. At each level the first candidate whose parse
 * succeeds is committed: its values are merged into the context and descendCommitted continues
 * into its switch branches, then its default children. With include_deprecated set, a second walk
 * runs with the engine's deprecatedTraversal flag set; if both walks succeed along different
 * chains, the answer is ambiguous. Failed walks compete for the partial answer, and the segmenter
 * cache lives for one contextFromPath call.
 */
#include <algorithm>

#include "ascii.h"
#include "resolvers/resolver_engine.h"
#include "tarvo/logging.h"
#include "tarvo/utils.h"

namespace tarvo::resolvers {
namespace {

bool isDeprecated(const TarvoSegment& segment) {
    return hasFlag(segment.flags, SegmentFlags::DEPRECATED);
}

bool anyDeprecated(const SegmentList& segments) {
    return std::any_of(segments.begin(), segments.end(),
                       [](const auto& segment) { return isDeprecated(*segment); });
}

// Clears the engine's deprecated-preferring flag when the walk that set it ends,
// however it ends.
class DeprecatedTraversalScope {
public:
    // The flag stays true for the scope's lifetime; copying is deleted so only one destructor
    // clears it.
    explicit DeprecatedTraversalScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~DeprecatedTraversalScope() { flag_ = false; }
    DeprecatedTraversalScope(const DeprecatedTraversalScope&) = delete;
    DeprecatedTraversalScope& operator=(const DeprecatedTraversalScope&) = delete;

private:
    // Bound to the engine's flag, so the scope must not outlive the engine.
    bool& flag_;
};

// The candidates of one level, with the children of deprecated candidates
// appended when deprecated segments are passed over. The given list is only
// copied when something is appended.
class WorkingList {
public:
    // Example: given [A (deprecated, branches {"x": [B], "": [C]}), D] gives [A, D, B, C] with B
    // and C promoted. When promote is false or nothing is deprecated, extended_ stays empty and
    // the given list is used as is.
    WorkingList(const SegmentList& given, bool promote) : given_(given) {
        if (!promote || !anyDeprecated(given)) return;
        extended_ = given;
        for (const auto& candidate : given) {
            if (!isDeprecated(*candidate)) continue;
            for (const auto& [key, children] : candidate->branches) {
                for (const auto& child : children) {
                    extended_.push_back(child);
                    promoted_.push_back(child.get());
                }
            }
        }
    }

    // extended_ is only filled by copying a list that holds a deprecated candidate, so empty means
    // nothing was appended.
    const SegmentList& segments() const { return extended_.empty() ? given_ : extended_; }

    // Matches by pointer identity with a linear search over the promoted children.
    bool isPromoted(const TarvoSegment* segment) const {
        return std::find(promoted_.begin(), promoted_.end(), segment) != promoted_.end();
    }

private:
    // A reference to the caller's list, so a WorkingList must not outlive it; resolvePathRecursive
    // keeps it local to one level.
    const SegmentList& given_;
    SegmentList extended_;
    std::vector<const TarvoSegment*> promoted_;
};

// Where the walk stands below a committed segment.
struct Descent {
    std::string location;
    std::string endpoint;
    std::string endpointPath;
    bool usedDeprecated = false;
};

// Example: "a" and "b" give "a.b"; an empty name keeps "a"; an empty inherited path gives "b".
std::string extendEndpointPath(const std::string& inherited, const std::string& name) {
    if (name.empty()) return inherited;
    if (inherited.empty()) return name;
    return inherited + "." + name;
}

// Strings of different lengths differ without comparing any characters.
bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return core::ascii::toLower(x) == core::ascii::toLower(y);
           });
}

// The first non-empty branch key equal to the segment text, ignoring ASCII case.
const SegmentList* selectedSwitchBranch(const TarvoSegment& segment, const std::string& text) {
    // Branches are tried in the map's own order; the empty key holds the default children and is
    // never selected here.
    for (const auto& [key, children] : segment.branches) {
        if (!key.empty() && equalIgnoringAsciiCase(key, text)) return &children;
    }
    return nullptr;
}

// SUCCESS may be combined with other bits such as AMBIGUOUS, so the bit is tested rather than
// compared for equality.
bool succeeded(const TarvoContextResolve& result) {
    return hasFlag(result.status, ResolverStatus::SUCCESS);
}

bool succeeded(const SegmentParseResult& result) {
    return hasFlag(result.status, ResolverStatus::SUCCESS);
}

// The walk's answer once the input is used up (SUCCESS) or no candidate is
// left for the remaining segments (PARTIAL).
TarvoContextResolve endResult(GenericResolver::Impl& engine, ResolverStatus status,
                              const std::vector<std::string>& segments, std::uint64_t index,
                              const Context& context, const TarvoSchema& schema,
                              const std::string& endpoint, const std::string& endpointPath,
                              bool usedDeprecated) {
    TarvoContextResolve result;
    result.status = status;
    // The index is clamped to the segment count. Example: segments [a, b, c] at index 2 resolve to
    // the root joined with a and b, and "c" becomes unresolved_path.
    const auto split = segments.begin() +
                       static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(index, segments.size()));
    const ISegmenter* segmenter = engine.walkSegmenter(schema.info.segmenter_uid);
    // Without a segmenter, resolved_path is still set, to an empty string, so keepBestPartial can
    // still weigh this result.
    result.resolved_path =
        segmenter ? segmenter->joinSegments(schema.info.root_path, {segments.begin(), split})
                  : std::string();
    if (segmenter && split != segments.end()) {
        std::string rest = segmenter->joinSegments("", {split, segments.end()});
        if (!rest.empty()) result.unresolved_path = std::move(rest);
    }
    result.context = context;
    result.schema_uid = schema.info.uid;
    if (!endpoint.empty()) result.schema_endpoint = endpoint;
    if (!endpointPath.empty()) result.schema_endpoint_path = endpointPath;
    result.used_deprecated_traversal = usedDeprecated;
    return result;
}

// No resolved_path is set here, so keepBestPartial never keeps this result.
TarvoContextResolve noCandidateParsed(const Context& context, const TarvoSchema& schema) {
    TarvoContextResolve result;
    result.status = ResolverStatus::PARTIAL;
    result.context = context;
    result.schema_uid = schema.info.uid;
    return result;
}

spdlog::logger& walkLogger(GenericResolver::Impl& engine) {
    // contextFromPath sets walkLog at its start, so this lookup only runs when the walk is entered
    // without it.
    if (!engine.walkLog) engine.walkLog = core::getLogger("tarvo.resolver");
    return *engine.walkLog;
}

TarvoResolveMatch matchOf(const TarvoContextResolve& result, const std::string& uid,
                          bool usedDeprecated) {
    TarvoResolveMatch match = matchFields(result);
    // The status is forced to SUCCESS even though the answer carrying the match is also AMBIGUOUS.
    match.status = ResolverStatus::SUCCESS;
    match.schema_uid = uid;
    match.used_deprecated_traversal = usedDeprecated;
    return match;
}

// Two successful walks over the same segments always resolve the same text, so
// they are told apart by the chain of segments each one matched as well.
bool walksDiffer(const TarvoContextResolve& first, const TarvoContextResolve& second) {
    return first.resolved_path != second.resolved_path ||
           first.schema_endpoint != second.schema_endpoint ||
           first.schema_endpoint_path != second.schema_endpoint_path ||
           first.used_deprecated_traversal != second.used_deprecated_traversal;
}

// Both walks succeeded along different chains. Each match carries the context its
// own walk ended with, so values found below a switch branch are kept.
TarvoContextResolve ambiguousAnswer(TarvoContextResolve first, const TarvoContextResolve& second,
                                    const std::string& uid) {
    TarvoContextResolve answer = std::move(first);
    // The first match is the plain walk and the second is the deprecated-preferring one; the
    // answer keeps the first walk's fields but reports deprecated traversal.
    answer.matches.push_back(matchOf(answer, uid, false));
    answer.matches.push_back(matchOf(second, uid, true));
    answer.status = ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS;
    answer.schema_uid = uid;
    answer.used_deprecated_traversal = true;
    return answer;
}

// A failed walk competes for the answer given when no candidate succeeds: the
// longest resolved path wins, the earlier one on a tie.
void keepBestPartial(TarvoContextResolve& best, TarvoContextResolve&& candidate) {
    // Example: with best at "root/a", a candidate at "root/a/b" replaces it, and one of equal
    // length does not.
    if (!candidate.resolved_path) return;
    if (best.resolved_path && candidate.resolved_path->size() <= best.resolved_path->size()) return;
    best = std::move(candidate);
}

bool endpointAccepted(const TarvoContextResolve& result, const OptionalList& endpoints) {
    // Without a filter every walk passes; with one, a walk that reached no endpoint is rejected,
    // and an empty filter rejects all.
    if (!endpoints) return true;
    if (!result.schema_endpoint) return false;
    return std::find(endpoints->begin(), endpoints->end(), *result.schema_endpoint) !=
           endpoints->end();
}

TarvoContextResolve errorResult(const std::string& path) {
    TarvoContextResolve result;
    result.status = ResolverStatus::ERROR;
    result.source_path = path;
    return result;
}

std::vector<std::string> keepRange(const std::vector<std::string>& segments, long long start,
                                   long long end) {
    if (start >= end) return {};
    // Callers keep 0 <= start and end <= size; start >= end gives an empty list.
    return {segments.begin() + start, segments.begin() + end};
}

// The walk below a committed segment: the switch branch its text selects, or
// every switch branch when it selects none, then its default children.
TarvoContextResolve descendCommitted(GenericResolver::Impl& engine, const TarvoSegment& committed,
                                     const std::vector<std::string>& segments, std::uint64_t index,
                                     Context& context, const SchemaPtr& schema,
                                     const Descent& descent) {
    const auto descend = [&](const SegmentList& children, Context& into) {
        // Every descent continues at the next segment, carrying the committed segment's location,
        // endpoint and deprecated mark.
        return engine.resolvePathRecursive(segments, index + 1, children, descent.location, into,
                                           schema, descent.endpoint, descent.endpointPath,
                                           descent.usedDeprecated);
    };
    // Values merged inside a switch attempt stay in its own copy of the context,
    // so a failed attempt leaves nothing behind.
    if (const SegmentList* selected = selectedSwitchBranch(committed, segments[index])) {
        Context attempt = context;
        TarvoContextResolve result = descend(*selected, attempt);
        // When the selected branch fails, the walk goes on to the default children, not to the
        // other keyed branches.
        if (succeeded(result)) return result;
    } else {
        // No branch key matched the text, so each keyed branch is tried in order and the first
        // success wins.
        for (const auto& [key, children] : committed.branches) {
            if (key.empty()) continue;
            Context attempt = context;
            TarvoContextResolve result = descend(children, attempt);
            if (succeeded(result)) return result;
        }
    }
    // The default children are walked with the caller's context itself, so their merges are kept.
    // Without a default branch the list is empty, which gives SUCCESS when the committed segment
    // was the last and PARTIAL otherwise.
    auto defaults = committed.branches.find("");
    static const SegmentList kNone;
    return descend(defaults == committed.branches.end() ? kNone : defaults->second, context);
}

// The answer one candidate schema gives, or nothing when the search goes on; a
// failed walk may become the best partial result.
std::optional<TarvoContextResolve> resolveCandidate(
    GenericResolver::Impl& engine, const TarvoSchemaInfo& info, const SchemaPtr& schema,
    const std::vector<std::string>& segments, const std::string& path, const OptionalList& endpoint,
    TarvoContextResolve& best) {
    // Each candidate schema starts from a fresh context.
    Context context;
    TarvoContextResolve first = engine.resolvePathRecursive(
        segments, 0, schema->root_segments, info.root_path, context, schema, "", "", false);
    first.source_path = path;
    first.schema_uid = info.uid;
    // Any failed walk, PARTIAL or otherwise, may become the best partial answer.
    if (!succeeded(first)) {
        keepBestPartial(best, std::move(first));
        return std::nullopt;
    }
    // A successful walk whose endpoint is filtered out does not become a partial answer; the
    // search moves to the next schema.
    if (!endpointAccepted(first, endpoint)) return std::nullopt;
    // The second walk is skipped when deprecated segments are excluded, or when this call is
    // already inside a deprecated-preferring walk.
    if (!engine.options.include_deprecated || engine.deprecatedTraversal) return first;
    Context secondContext;
    TarvoContextResolve second;
    {
        // The flag is true only for the second walk and is cleared even if that walk throws.
        DeprecatedTraversalScope scope(engine.deprecatedTraversal);
        second = engine.resolvePathRecursive(segments, 0, schema->root_segments, info.root_path,
                                             secondContext, schema, "", "", false);
    }
    // A failed second walk, or one along the same chain, leaves the first answer unchanged.
    if (succeeded(second) && first.resolved_path && second.resolved_path &&
        walksDiffer(first, second)) {
        return ambiguousAnswer(std::move(first), second, info.uid);
    }
    return first;
}

}  // namespace

TarvoContextResolve GenericResolver::Impl::contextFromPath(const std::string& path,
                                                           const OptionalList& endpoint,
                                                           const OptionalList& schema) {
    const auto log = core::getLogger("tarvo.generic_resolver");
    // The walk logger and segmenter cache are reset at each call, so segmenters are looked up anew
    // for each operation.
    walkLog = core::getLogger("tarvo.resolver");
    walkSegmenters.clear();
    log->info("contextFromPath: {}", path);
    ensureInitialized();
    const auto candidates =
        getMatchingSchemas(chooseSchemaFilter(schema), path);
    if (candidates.empty()) return errorResult(path);
    TarvoContextResolve best;
    best.status = ResolverStatus::ERROR;
    for (const TarvoSchemaInfo& info : candidates) {
        const SchemaPtr built = loader.tryLoadSchema(info.uid);
        // A schema that fails to load, has no registered segmenter or whose root does not match
        // the path is skipped.
        if (!built) continue;
        const auto segmenter = registry.getSegmenter(info.segmenter_uid);
        if (!segmenter) {
            log->warn("Segmenter not found: {}", info.segmenter_uid);
            continue;
        }
        if (!segmenter->matchesRoot(info.root_path, path)) continue;
        std::vector<std::string> segments = segmenter->splitPath(info.root_path, path);
        // Trimming happens before the walk, so a limit changes both what is matched and what is
        // reported as resolved.
        if (options.segment_limit) segments = applySegmentLimit(segments, *options.segment_limit);
        std::optional<TarvoContextResolve> answer =
            resolveCandidate(*this, info, built, segments, path, endpoint, best);
        // The first candidate schema to give an answer ends the search; later schemas are not
        // tried.
        if (answer) return std::move(*answer);
    }
    // Without any partial walk that has a resolved path, the call fails with ERROR and only the
    // source path.
    if (!best.resolved_path) return errorResult(path);
    return best;
}

ISegmenter* GenericResolver::Impl::walkSegmenter(const std::string& name) {
    auto found = walkSegmenters.find(name);
    if (found == walkSegmenters.end()) {
        // Whatever the registry returns is cached, a null one included, so a missing segmenter is
        // looked up only once per operation.
        found = walkSegmenters.emplace(name, registry.getSegmenter(name)).first;
    }
    return found->second.get();
}

std::vector<std::string> GenericResolver::Impl::applySegmentLimit(
    const std::vector<std::string>& segments, const std::variant<int, std::pair<int, int>>& limit) {
    // Wide enough to negate INT_MIN and to add any int to the segment count.
    const long long count = static_cast<long long>(segments.size());
    if (const int* n = std::get_if<int>(&limit)) {
        const long long wanted = *n;
        // Example with 5 segments: 2 keeps [0, 2), 7 keeps all five, -2 keeps [3, 5) and -10 keeps
        // all five.
        if (wanted >= 0) return keepRange(segments, 0, std::min(wanted, count));
        return keepRange(segments, count - std::min(-wanted, count), count);
    }
    const auto [first, last] = std::get<std::pair<int, int>>(limit);
    // Python slice bounds: negative indices count from the end, and every index
    // is clamped into the list.
    const auto bound = [count](long long index) {
        if (index < 0) index += count;
        return std::clamp(index, 0LL, count);
    };
    return keepRange(segments, bound(first), bound(last));
}

TarvoContextResolve GenericResolver::Impl::resolvePathRecursive(
    const std::vector<std::string>& segments, std::uint64_t index, const SegmentList& candidates,
    const std::string& location, Context& context, const SchemaPtr& schema,
    const std::string& endpoint, const std::string& endpointPath, bool usedDeprecated) {
    // Once the input is used up the walk succeeds, even if candidates remain at this level.
    if (index >= segments.size()) {
        return endResult(*this, ResolverStatus::SUCCESS, segments, index, context, *schema,
                         endpoint, endpointPath, usedDeprecated);
    }
    if (candidates.empty()) {
        return endResult(*this, ResolverStatus::PARTIAL, segments, index, context, *schema,
                         endpoint, endpointPath, usedDeprecated);
    }
    const std::string& text = segments[index];
    walkLogger(*this).debug("Resolving segment {}: '{}' against {} schema segments", index, text,
                            candidates.size());
    // Children are promoted only when deprecated segments are excluded, so they are still
    // reachable through their skipped parents.
    const WorkingList working(candidates, !options.include_deprecated);
    // Tested on the given candidates, not the working list; when it holds, only deprecated
    // candidates are tried at this level.
    const bool preferDeprecated = deprecatedTraversal && anyDeprecated(candidates);
    for (const auto& candidate : working.segments()) {
        const bool deprecated = isDeprecated(*candidate);
        if (deprecated && !options.include_deprecated) continue;
        if (!deprecated && preferDeprecated) continue;
        SegmentParseResult parsed =
            resolveSegmentParse(*candidate, text, location, context, schema);
        if (!succeeded(parsed)) continue;
        // The merge happens before descending and is not undone if the descent fails.
        core::deepMerge(context, std::move(parsed.context));
        Descent descent;
        // A candidate without its own endpoint inherits the one from above.
        descent.endpoint = candidate->endpoint.empty() ? endpoint : candidate->endpoint;
        descent.endpointPath = extendEndpointPath(endpointPath, candidate->name);
        // The deprecated mark is sticky: once set, it holds for every level below.
        descent.usedDeprecated =
            usedDeprecated || working.isPromoted(candidate.get()) || deprecated;
        const ISegmenter* segmenter = walkSegmenter(schema->info.segmenter_uid);
        descent.location = segmenter ? segmenter->joinSegments(location, {text}) : location;
        // The first candidate that parses decides the level; later candidates are not tried,
        // whether or not the descent succeeds.
        return descendCommitted(*this, *candidate, segments, index, context, schema, descent);
    }
    // No candidate parsed this segment, so the result is PARTIAL with no resolved path.
    return noCandidateParsed(context, *schema);
}

}  // namespace tarvo::resolvers

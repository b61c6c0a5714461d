// The location-to-context walk: contextFromPath's candidates loop, where the
// deprecated-preferring walk is decided, and ParseWalk, which holds
// resolvePathRecursive. Tested by tests/core/resolvers/context_from_path_test.cpp.
#include "resolvers/parse_walk.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "ascii.h"
#include "resolvers/map_entries.h"
#include "resolvers/segment_parsing.h"
#include "schema/segment_depth_error.h"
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

// The candidates of one level, with the children of deprecated candidates
// appended when deprecated segments are passed over. The given list is only
// copied when something is appended.
class WorkingList {
public:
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

    const SegmentList& segments() const { return extended_.empty() ? given_ : extended_; }

    bool isPromoted(const TarvoSegment* segment) const {
        return std::find(promoted_.begin(), promoted_.end(), segment) != promoted_.end();
    }

private:
    const SegmentList& given_;
    SegmentList extended_;
    std::vector<const TarvoSegment*> promoted_;
};

// What a switch attempt merged into the walk's context, so that a failed attempt
// is taken back instead of every attempt starting on a copy. Merges that only
// add keys are undone by erasing those keys; the first merge that would change
// a key already there takes a copy of the context as it was.
class AttemptJournal {
public:
    // Called before `values` are merged into `context`.
    void beforeMerge(const Context& context, const Context& values) {
        if (before_) return;
        for (const auto& [key, value] : values) {
            if (context.count(key) != 0) {
                keepContextBefore(context);
                return;
            }
        }
        for (const auto& [key, value] : values) added_.push_back(key);
    }

    // The context back as it was when the attempt began.
    void undo(Context& context) {
        if (before_) {
            context = std::move(*before_);
            return;
        }
        for (const std::string& key : added_) context.erase(key);
    }

private:
    void keepContextBefore(const Context& context) {
        before_ = context;
        for (const std::string& key : added_) before_->erase(key);
    }

    std::vector<std::string> added_;
    std::optional<Context> before_;
};

// Makes `journal` the walk's journal for the scope's life. The outer journal
// comes back by a destructor rather than a handler that rethrows: the unwind
// that ends a thread from inside a functor is no C++ exception, and a C++
// runtime may not let a handler rethrow it.
class JournalInUse {
public:
    JournalInUse(AttemptJournal*& current, AttemptJournal& journal)
        : current_(current), outer_(std::exchange(current, &journal)) {}
    ~JournalInUse() { current_ = outer_; }
    JournalInUse(const JournalInUse&) = delete;
    JournalInUse& operator=(const JournalInUse&) = delete;

private:
    AttemptJournal*& current_;
    AttemptJournal* const outer_;
};

// Where the walk stands below a committed segment: a chain up to the root, so
// that the location, endpoint and endpoint path are only put together when read.
struct Descent {
    const Descent* above = nullptr;
    // Null at the root.
    const TarvoSegment* committed = nullptr;
    const std::string* text = nullptr;
    bool usedDeprecated = false;
};

// The endpoint of the nearest committed segment that names one.
const std::string* endpointOf(const Descent& at) {
    for (const Descent* step = &at; step->committed != nullptr; step = step->above) {
        if (!step->committed->endpoint.empty()) return &step->committed->endpoint;
    }
    return nullptr;
}

// The names of the committed segments from the root down, joined by "." (empty
// names left out). The chain runs upwards, so the text is measured first and
// then filled in from its end.
std::string endpointPathOf(const Descent& at) {
    std::size_t length = 0;
    for (const Descent* step = &at; step->committed != nullptr; step = step->above) {
        const std::size_t size = step->committed->name.size();
        if (size != 0) length += size + (length == 0 ? 0 : 1);
    }
    std::string path(length, '.');
    std::size_t end = length;
    for (const Descent* step = &at; step->committed != nullptr; step = step->above) {
        const std::string& name = step->committed->name;
        if (name.empty()) continue;
        end -= name.size();
        name.copy(&path[end], name.size());
        if (end != 0) --end;
    }
    return path;
}

bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return core::ascii::toLower(x) == core::ascii::toLower(y);
           });
}

// The first non-empty branch key equal to the segment text, ignoring ASCII case.
const SegmentList* selectedSwitchBranch(const TarvoSegment& segment, const std::string& text) {
    for (const auto& [key, children] : segment.branches) {
        if (!key.empty() && equalIgnoringAsciiCase(key, text)) return &children;
    }
    return nullptr;
}

// Whether any branch has a key: the default children sit under the empty key,
// which sorts first.
bool hasSwitchBranches(const TarvoSegment& segment) {
    const auto& branches = segment.branches;
    return !branches.empty() && (branches.size() > 1 || !branches.begin()->first.empty());
}

const SegmentList& defaultChildren(const TarvoSegment& segment) {
    static const SegmentList kNone;
    const auto& branches = segment.branches;
    if (branches.empty() || !branches.begin()->first.empty()) return kNone;
    return branches.begin()->second;
}

bool succeeded(const TarvoContextResolve& result) {
    return hasFlag(result.status, ResolverStatus::SUCCESS);
}

TarvoResolveMatch matchOf(const TarvoContextResolve& result, const std::string& uid,
                          bool usedDeprecated) {
    TarvoResolveMatch match = matchFields(result);
    match.status = ResolverStatus::SUCCESS;
    match.schema_uid = uid;
    match.used_deprecated_traversal = usedDeprecated;
    return match;
}

// Two successful walks over the same segments always parse the same text, so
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
    if (!candidate.resolved_path) return;
    if (best.resolved_path && candidate.resolved_path->size() <= best.resolved_path->size()) return;
    best = std::move(candidate);
}

bool endpointAccepted(const TarvoContextResolve& result, const OptionalList& endpointFilter) {
    if (!endpointFilter) return true;
    if (!result.schema_endpoint) return false;
    return std::find(endpointFilter->begin(), endpointFilter->end(), *result.schema_endpoint) !=
           endpointFilter->end();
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
    return {segments.begin() + start, segments.begin() + end};
}

// One walk of a schema's segment tree over a location's segments, in one mode:
// one location segment per level, depth first, the first candidate that parses
// committed.
class ParseWalk {
public:
    ParseWalk(GenericResolver::Impl& engine, const SchemaPtr& schema,
              std::shared_ptr<ISegmenter> segmenter, const std::vector<std::string>& segments,
              WalkMode mode)
        : engine_(engine),
          log_(engine.resolverLog()),
          schema_(schema),
          segmenter_(std::move(segmenter)),
          segments_(segments),
          mode_(mode) {}

    // A walk that owns the context hands it to its answer instead of copying it.
    ParseWalk& consumingContext() {
        consumesContext_ = true;
        return *this;
    }

    // A tree deeper than the bound fails the walk once it gets there.
    TarvoContextResolve fromRoot(const std::string& root, Context& context) {
        root_ = &root;
        const Descent top;
        try {
            return resolvePathRecursive(0, schema_->root_segments, context, top);
        } catch (const core::SegmentDepthError& error) {
            return tooDeep(error);
        }
    }

private:
    // The candidates of location segment `index` lie at level index + 1.
    TarvoContextResolve resolvePathRecursive(std::uint64_t index, const SegmentList& candidates,
                                             Context& context, const Descent& at) {
        if (index >= segments_.size()) {
            return endResult(ResolverStatus::SUCCESS, index, context, at);
        }
        if (candidates.empty()) return endResult(ResolverStatus::PARTIAL, index, context, at);
        if (core::pastSegmentDepth(index + 1)) throw core::SegmentDepthError(candidates.front()->name);
        const std::string& text = segments_[index];
        log_.debug("Resolving segment {}: '{}' against {} schema segments", index, text,
                   candidates.size());
        const WorkingList working(candidates, !mode_.includeDeprecated);
        const bool preferDeprecated = mode_.deprecatedTraversal && anyDeprecated(candidates);
        for (const auto& candidate : working.segments()) {
            const bool deprecated = isDeprecated(*candidate);
            if (deprecated && !mode_.includeDeprecated) continue;
            if (!deprecated && preferDeprecated) continue;
            // Only parse entries read the location, so it is joined for them alone.
            const std::string location = candidate->parse.empty() ? std::string() : locationOf(at);
            if (!parseInto(*candidate, text, location, context)) continue;
            Descent descent;
            descent.above = &at;
            descent.committed = candidate.get();
            descent.text = &text;
            descent.usedDeprecated =
                at.usedDeprecated || working.isPromoted(candidate.get()) || deprecated;
            return descendCommitted(*candidate, index, context, descent);
        }
        return noCandidateParsed(context);
    }

    // The walk below a committed segment: the switch branch its text selects, or
    // every switch branch when it selects none, then its default children.
    TarvoContextResolve descendCommitted(const TarvoSegment& committed, std::uint64_t index,
                                         Context& context, const Descent& descent) {
        if (hasSwitchBranches(committed)) {
            TarvoContextResolve result;
            if (attemptSwitch(committed, index, context, descent, result)) return result;
        }
        return resolvePathRecursive(index + 1, defaultChildren(committed), context, descent);
    }

    // The switch branch the committed segment's text selects, or every switch
    // branch when it selects none: true with the answer of the first that succeeds.
    // A functor below a branch may give the segment new branches; the attempts
    // go on with those there were.
    bool attemptSwitch(const TarvoSegment& committed, std::uint64_t index, Context& context,
                       const Descent& descent, TarvoContextResolve& result) {
        if (const SegmentList* selected = selectedSwitchBranch(committed, segments_[index])) {
            return attemptBranch(index, *selected, context, descent, result);
        }
        for (const auto& [key, children] : entriesOf(committed.branches)) {
            if (key.empty()) continue;
            if (attemptBranch(index, children, context, descent, result)) return true;
        }
        return false;
    }

    // The candidate parsed and what it yields merged into the context; false,
    // with the context as it was, when it does not parse. A segment that
    // stores only its targets, outside a switch attempt, stores them in place:
    // merging them would come to the same.
    bool parseInto(const TarvoSegment& candidate, const std::string& text, const std::string& location,
                   Context& context) {
        if (journal_ == nullptr && storesTargetsOnly(candidate)) {
            return parseSegment(engine_, candidate, text, location, context, schema_, context, nullptr);
        }
        Context values;
        if (!parseSegment(engine_, candidate, text, location, context, schema_, values, nullptr)) {
            return false;
        }
        if (journal_ != nullptr) journal_->beforeMerge(context, values);
        core::deepMerge(context, std::move(values));
        return true;
    }

    // One switch branch below a committed segment: true with its answer when it
    // succeeds. A failed attempt leaves nothing behind in the context: it is
    // taken back, or, for a walk that fills its caller's context, the attempt
    // works on a copy.
    bool attemptBranch(std::uint64_t index, const SegmentList& children, Context& context,
                       const Descent& descent, TarvoContextResolve& result) {
        if (!consumesContext_) {
            Context attempt = context;
            result = resolvePathRecursive(index + 1, children, attempt, descent);
            return succeeded(result);
        }
        AttemptJournal journal;
        {
            const JournalInUse inUse(journal_, journal);
            result = resolvePathRecursive(index + 1, children, context, descent);
        }
        if (succeeded(result)) return true;
        // A walk that consumes the context hands it to its answer, failed or not.
        context = std::move(result.context);
        journal.undo(context);
        return false;
    }

    // The walk's answer once the input is used up (SUCCESS) or no candidate is
    // left for the remaining segments (PARTIAL).
    TarvoContextResolve endResult(ResolverStatus status, std::uint64_t index, Context& context,
                                  const Descent& at) const {
        TarvoContextResolve result;
        result.status = status;
        const auto split =
            segments_.begin() +
            static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(index, segments_.size()));
        result.resolved_path = std::string();
        if (segmenter_) {
            // A walk that used up the input joins the segments as they are.
            result.resolved_path =
                split == segments_.end()
                    ? segmenter_->joinSegments(schema_->info.root_path, segments_)
                    : segmenter_->joinSegments(schema_->info.root_path, {segments_.begin(), split});
        }
        if (segmenter_ && split != segments_.end()) {
            std::string rest = segmenter_->joinSegments("", {split, segments_.end()});
            if (!rest.empty()) result.unresolved_path = std::move(rest);
        }
        result.context = answerContext(context);
        result.schema_uid = schema_->info.uid;
        if (const std::string* endpoint = endpointOf(at)) result.schema_endpoint = *endpoint;
        std::string endpointPath = endpointPathOf(at);
        if (!endpointPath.empty()) result.schema_endpoint_path = std::move(endpointPath);
        result.used_deprecated_traversal = at.usedDeprecated;
        return result;
    }

    // The location down to `at`, joined one segment at a time as the walk went.
    std::string locationOf(const Descent& at) const {
        if (at.committed == nullptr) return *root_;
        std::string above = locationOf(*at.above);
        return segmenter_ ? segmenter_->joinSegments(above, {*at.text}) : above;
    }

    // Nothing reads the context once the walk has given its answer, unless the
    // caller handed in a context of its own to be filled.
    Context answerContext(Context& context) const {
        if (consumesContext_) return std::move(context);
        return context;
    }

    TarvoContextResolve tooDeep(const core::SegmentDepthError& error) const {
        operationLog()->error("Schema '{}' is passed over: {}", schema_->info.uid, error.what());
        TarvoContextResolve result;
        result.status = ResolverStatus::ERROR;
        result.schema_uid = schema_->info.uid;
        return result;
    }

    TarvoContextResolve noCandidateParsed(Context& context) const {
        TarvoContextResolve result;
        result.status = ResolverStatus::PARTIAL;
        result.context = answerContext(context);
        result.schema_uid = schema_->info.uid;
        return result;
    }

    GenericResolver::Impl& engine_;
    spdlog::logger& log_;
    const SchemaPtr& schema_;
    const std::shared_ptr<ISegmenter> segmenter_;
    const std::vector<std::string>& segments_;
    const WalkMode mode_;
    const std::string* root_ = nullptr;
    bool consumesContext_ = false;
    // The journal of the innermost switch attempt under way, if any.
    AttemptJournal* journal_ = nullptr;
};

// The segmenter the walk joins with: the one the driver looked up, unless the
// built schema names another.
std::shared_ptr<ISegmenter> walkSegmenter(GenericResolver::Impl& engine, const TarvoSchema& schema,
                                          const std::string& uid,
                                          const std::shared_ptr<ISegmenter>& found) {
    if (schema.info.segmenter_uid == uid) return found;
    return engine.registry().getSegmenter(schema.info.segmenter_uid);
}

// The answer one candidate schema gives, or nothing when the search goes on; a
// failed walk may become the best partial result. With deprecated segments
// included, a successful walk is checked by the deprecated-preferring walk: when
// that one succeeds along another chain, both are the answer.
std::optional<TarvoContextResolve> resolveCandidate(
    GenericResolver::Impl& engine, const TarvoSchemaInfo& info, const SchemaPtr& schema,
    const std::shared_ptr<ISegmenter>& segmenter, const std::vector<std::string>& segments,
    const std::string& path, const OptionalList& endpointFilter, TarvoContextResolve& best) {
    WalkMode mode = WalkMode::ordinary(engine.options());
    Context context;
    TarvoContextResolve first = ParseWalk(engine, schema, segmenter, segments, mode)
                                    .consumingContext()
                                    .fromRoot(info.root_path, context);
    first.source_path = path;
    first.schema_uid = info.uid;
    if (!succeeded(first)) {
        keepBestPartial(best, std::move(first));
        return std::nullopt;
    }
    if (!endpointAccepted(first, endpointFilter)) return std::nullopt;
    if (!mode.includeDeprecated) return first;
    mode.deprecatedTraversal = true;
    Context secondContext;
    const TarvoContextResolve second = ParseWalk(engine, schema, segmenter, segments, mode)
                                           .consumingContext()
                                           .fromRoot(info.root_path, secondContext);
    if (succeeded(second) && first.resolved_path && second.resolved_path &&
        walksDiffer(first, second)) {
        return ambiguousAnswer(std::move(first), second, info.uid);
    }
    return first;
}

}  // namespace

TarvoContextResolve contextFromPath(GenericResolver::Impl& engine, const std::string& path,
                                    const OptionalList& endpointFilter,
                                    const OptionalList& schemaFilter) {
    const auto log = operationLog();
    engine.lookUpResolverLog();
    log->info("contextFromPath: {}", path);
    engine.ensureInitialized();
    const auto candidates =
        engine.getMatchingSchemas(engine.chooseSchemaFilter(schemaFilter), path);
    if (candidates.empty()) return errorResult(path);
    TarvoContextResolve best;
    best.status = ResolverStatus::ERROR;
    for (const TarvoSchemaInfo& info : candidates) {
        const SchemaPtr schema = engine.loader().tryLoadSchema(info.uid);
        if (!schema) continue;
        const auto segmenter = engine.registry().getSegmenter(info.segmenter_uid);
        if (!segmenter) {
            log->warn("Segmenter not found: {}", info.segmenter_uid);
            continue;
        }
        if (!segmenter->matchesRoot(info.root_path, path)) continue;
        std::vector<std::string> segments = segmenter->splitPath(info.root_path, path);
        if (const auto& limit = engine.options().segment_limit) {
            segments = applySegmentLimit(segments, *limit);
        }
        std::optional<TarvoContextResolve> answer =
            resolveCandidate(engine, info, schema,
                             walkSegmenter(engine, *schema, info.segmenter_uid, segmenter),
                             segments, path, endpointFilter, best);
        if (answer) return std::move(*answer);
    }
    if (!best.resolved_path) return errorResult(path);
    return best;
}

TarvoContextResolve parseFromRoot(GenericResolver::Impl& engine, const SchemaPtr& schema,
                                  const std::vector<std::string>& segments, Context& context,
                                  WalkMode mode) {
    engine.lookUpResolverLog();
    std::shared_ptr<ISegmenter> segmenter =
        engine.registry().getSegmenter(schema->info.segmenter_uid);
    return ParseWalk(engine, schema, std::move(segmenter), segments, mode)
        .fromRoot(schema->info.root_path, context);
}

std::vector<std::string> applySegmentLimit(const std::vector<std::string>& segments,
                                           const std::variant<int, std::pair<int, int>>& limit) {
    // Wide enough to negate INT_MIN and to add any int to the segment count.
    const long long count = static_cast<long long>(segments.size());
    if (const int* n = std::get_if<int>(&limit)) {
        const long long wanted = *n;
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

}  // namespace tarvo::resolvers

// Tests the parse walk: contextFromPath, its segment limit and the walk from a schema's root.
#include <gtest/gtest.h>

#include <climits>

#include "core/log_capture.h"
#include "core/resolvers/parse_fixtures.h"
#include "resolvers/parse_walk.h"
#include "tarvo/logging.h"
#include "tarvo/registry.h"
#include "tarvo/schema_edits.h"

namespace tarvo::resolvers {
namespace {

using parse_test::has;
using parse_test::SchemaPathScope;
using parse_test::textAt;
using parse_test::valueAt;
using Strings = std::vector<std::string>;

// Every test gets a registry of its own through a configuration id of its own.
std::string ownConfigId() {
    // Builds the id from the running test's suite and name, e.g.
    // "read.ContextFromPathTest.NoCandidateIsAnError"; current_test_info is only set while a test
    // runs, so this must be called from inside a test.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("read.") + info->test_suite_name() + "." + info->name();
}

// The schema argument becomes the resolver's default schema filter, which an operation's own
// filter replaces. Two calls in one test give two resolvers on the same configuration id and so on
// the same registry, which the in-place edit test below relies on.
GenericResolver resolverFor(const TarvoParseOptions& options = TarvoParseOptions(),
                            const std::string& schema = "") {
    return GenericResolver(options, schema, ownConfigId());
}

// Lets deprecated segments compete as ordinary candidates instead of giving way to their children,
// which is what makes the second, ambiguous walk possible in the tests below.
TarvoParseOptions withDeprecated() {
    TarvoParseOptions options;
    options.include_deprecated = true;
    return options;
}

// "/elsewhere" lies under no schema root, so no schema is a candidate; the result keeps the source
// path and leaves every other field empty.
TEST(ContextFromPathTest, NoCandidateIsAnError) {
    SchemaPathScope path("walk");
    GenericResolver resolver = resolverFor();
    const TarvoContextResolve result = resolver.contextFromPath("/elsewhere/alpha", std::nullopt, std::nullopt);
    EXPECT_EQ(result.status, ResolverStatus::ERROR);
    EXPECT_EQ(result.source_path, "/elsewhere/alpha");
    EXPECT_FALSE(result.resolved_path);
    EXPECT_FALSE(result.schema_uid);
    EXPECT_TRUE(result.context.empty());
    // The third argument filters schemas by uid pattern; one that matches no schema is the same
    // error as no candidate.
    EXPECT_EQ(resolver.contextFromPath("/walk/alpha", std::nullopt, Strings{"nosuch*"}).status,
              ResolverStatus::ERROR);
}

// A schema naming an unknown segmenter is dropped from the candidates with a warning rather than
// raising, leaving no candidate and so an error.
TEST(ContextFromPathTest, MissingSegmenterSkipsTheCandidate) {
    SchemaPathScope path("missing_segmenter");
    GenericResolver resolver = resolverFor();
    testing::LogCapture log("tarvo.generic_resolver");
    const TarvoContextResolve result = resolver.contextFromPath("/ms/a", std::nullopt, std::nullopt);
    EXPECT_EQ(result.status, ResolverStatus::ERROR);
    EXPECT_EQ(result.source_path, "/ms/a");
    EXPECT_EQ(log.count("info: contextFromPath: /ms/a"), 1);
    EXPECT_EQ(log.count("warning: Segmenter not found: no.such.Segmenter"), 1);
}

// Each matched text is converted to the type its target declares: "sq010" gives the int 10,
// "23.976" a double and "yes" the bool true. The endpoint path joins the segments walked with
// dots, and matches stays empty because only one walk ran.
TEST(ContextFromPathTest, FullMatchCarriesTypedValuesEndpointAndChain) {
    SchemaPathScope path("walk");
    GenericResolver resolver = resolverFor();
    const std::string location = "/walk/alpha/sq010/sh020_main/v003_23.976_yes";
    const TarvoContextResolve result = resolver.contextFromPath(location, std::nullopt, std::nullopt);
    ASSERT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.source_path, location);
    EXPECT_EQ(result.resolved_path, location);
    EXPECT_FALSE(result.unresolved_path);
    EXPECT_EQ(result.schema_uid, "walk");
    EXPECT_EQ(result.schema_endpoint, "shot");
    EXPECT_EQ(result.schema_endpoint_path, "project.sequence.shot.version");
    EXPECT_FALSE(result.used_deprecated_traversal);
    EXPECT_TRUE(result.matches.empty());
    const Context& context = result.context;
    EXPECT_EQ(textAt(context, "project"), "alpha");
    EXPECT_EQ(valueAt<int>(context, "sequence"), 10);
    EXPECT_EQ(valueAt<int>(context, "shot"), 20);
    EXPECT_EQ(textAt(context, "shot_info.label"), "main");
    EXPECT_EQ(textAt(context, "shot_info.code"), "MAIN");
    EXPECT_EQ(valueAt<int>(context, "version"), 3);
    EXPECT_EQ(valueAt<double>(context, "rate"), 23.976);
    EXPECT_TRUE(valueAt<bool>(context, "approved"));
}

// The walk reaches the leaf with "extra" and "more" still unread, so it ends PARTIAL; the leaf's
// values are kept, and "no" reads as false.
TEST(ContextFromPathTest, LeafWithSegmentsLeftIsPartial) {
    SchemaPathScope path("walk");
    GenericResolver resolver = resolverFor();
    const TarvoContextResolve result = resolver.contextFromPath(
        "/walk/alpha/sq010/sh020_main/v003_1.0_no/extra/more", std::nullopt, std::nullopt);
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(result.resolved_path, "/walk/alpha/sq010/sh020_main/v003_1.0_no");
    EXPECT_EQ(result.unresolved_path, "/extra/more");  // joined onto an empty root
    EXPECT_EQ(result.schema_endpoint, "shot");
    EXPECT_EQ(result.schema_uid, "walk");
    EXPECT_FALSE(valueAt<bool>(result.context, "approved"));

    // A walk that stops where no child matches has no resolved path to offer.
    const TarvoContextResolve stuck = resolver.contextFromPath("/walk/alpha/nothing", std::nullopt, std::nullopt);
    // A walk that stops below the root without reaching an endpoint is an error, not a partial
    // answer, and carries no schema or values.
    EXPECT_EQ(stuck.status, ResolverStatus::ERROR);
    EXPECT_EQ(stuck.source_path, "/walk/alpha/nothing");
    EXPECT_FALSE(stuck.schema_uid);
    EXPECT_TRUE(stuck.context.empty());
}

// Below the root the location has three segments: alpha, sq010 and sh020_main. A limit of 2 keeps
// alpha and sq010, so the walk ends one level early and still succeeds, since the dropped segment
// is never offered to it.
TEST(ContextFromPathTest, SegmentLimitShortensTheWalk) {
    SchemaPathScope path("walk");
    const std::string location = "/walk/alpha/sq010/sh020_main";
    TarvoParseOptions options;
    options.segment_limit = 2;
    const TarvoContextResolve two = resolverFor(options).contextFromPath(location, std::nullopt, std::nullopt);
    EXPECT_EQ(two.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(two.resolved_path, "/walk/alpha/sq010");
    EXPECT_EQ(two.schema_endpoint, "project");
    EXPECT_FALSE(has(two.context, "shot"));

    options.segment_limit = 0;
    // A limit of 0 leaves no segments: the walk succeeds at the root "/walk" with no values and no
    // endpoint.
    const TarvoContextResolve none = resolverFor(options).contextFromPath(location, std::nullopt, std::nullopt);
    EXPECT_EQ(none.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(none.resolved_path, "/walk");
    EXPECT_TRUE(none.context.empty());
    EXPECT_FALSE(none.schema_endpoint);

    // A pair is a slice; INT_MIN to INT_MAX keeps every segment without overflowing.
    options.segment_limit = std::make_pair(INT_MIN, INT_MAX);
    const TarvoContextResolve all = resolverFor(options).contextFromPath(location, std::nullopt, std::nullopt);
    EXPECT_EQ(all.resolved_path, location);
    EXPECT_EQ(all.schema_endpoint, "shot");
}

struct LimitCase {
    std::variant<int, std::pair<int, int>> limit;
    Strings kept;
};

// An int n keeps the first n segments when positive and the last -n when negative; a pair slices
// from first up to, but not including, second, counting negatives from the end. For a,b,c,d,
// (1,-1) is indices 1 to 3, giving b and c, and (-2,10) is 2 to 4, giving c and d. Out-of-range
// bounds are clamped, and a start at or past the end gives nothing.
TEST(ApplySegmentLimitTest, IntsTakeFromEitherEndAndPairsSlice) {
    const Strings segments{"a", "b", "c", "d"};
    const LimitCase cases[] = {
        {2, {"a", "b"}},
        {-1, {"d"}},
        {0, {}},
        {10, {"a", "b", "c", "d"}},
        {-10, {"a", "b", "c", "d"}},
        {INT_MAX, {"a", "b", "c", "d"}},
        {INT_MIN, {"a", "b", "c", "d"}},  // its magnitude does not fit an int
        {std::make_pair(1, -1), {"b", "c"}},
        {std::make_pair(-2, 10), {"c", "d"}},
        {std::make_pair(3, 1), {}},
        {std::make_pair(2, 2), {}},
        {std::make_pair(-10, 2), {"a", "b"}},  // clamped to the first segment
        {std::make_pair(2, -10), {}},
        {std::make_pair(INT_MIN, INT_MAX), {"a", "b", "c", "d"}},
        {std::make_pair(INT_MAX, INT_MIN), {}},
    };
    for (const auto& [limit, kept] : cases) {
        // Labels each case with its int, or with its pair written as "first,second".
        SCOPED_TRACE(limit.index() == 0 ? std::to_string(std::get<int>(limit))
                                        : std::to_string(std::get<1>(limit).first) + "," +
                                              std::to_string(std::get<1>(limit).second));
        EXPECT_EQ(applySegmentLimit(segments, limit), kept);
    }
    // An empty list stays empty whatever the limit.
    EXPECT_TRUE(applySegmentLimit({}, -3).empty());
}

// One location with the status and endpoint it must give, texts that must be in the context and
// keys that must not.
struct SwitchCase {
    std::string location;
    ResolverStatus status;
    std::optional<std::string> endpoint;
    std::vector<std::pair<std::string, std::string>> values;
    Strings absent;
};

// The "switch" schema selects a branch by the text matched at its switch segment; the cases show
// that a failed selected branch falls back only to default children, and that without a selection
// every branch is tried on its own copy of the context.
TEST(ContextFromPathTest, SwitchBranchesThenDefaultChildren) {
    SchemaPathScope path("switch");
    GenericResolver resolver = resolverFor();
    const SwitchCase cases[] = {
        // The selected branch matches.
        {"/sw/comp/v003", ResolverStatus::SUCCESS, "comp", {{"task", "comp"}}, {"fallback"}},
        {"/sw/COMP/v003", ResolverStatus::SUCCESS, "comp", {{"task", "COMP"}}, {}},
        // The selected branch fails: default children, no other switch branch.
        {"/sw/comp/notes", ResolverStatus::SUCCESS, "default", {{"fallback", "notes"}}, {"ytarget", "leaked"}},
        // "Final" sorts before "final" and is the one selected.
        {"/sw/FINAL/12", ResolverStatus::SUCCESS, "default", {{"fallback", "12"}}, {}},
        // Nothing selected: every branch in key order, each on its own copy.
        {"/sw/other/word/more", ResolverStatus::SUCCESS, "y", {{"ytarget", "word"}}, {"leaked", "fallback"}},
        {"/sw/other/word/zzz", ResolverStatus::PARTIAL, "default", {{"fallback", "word"}}, {"leaked", "ytarget"}},
        // A failed branch that changed a value found above leaves it as it was.
        {"/sw/z/word/zzz", ResolverStatus::PARTIAL, "default", {{"task", "z"}, {"fallback", "word"}}, {}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.location);
        const TarvoContextResolve result = resolver.contextFromPath(expected.location, std::nullopt, std::nullopt);
        EXPECT_EQ(result.status, expected.status);
        EXPECT_EQ(result.schema_endpoint, expected.endpoint);
        for (const auto& [key, value] : expected.values) EXPECT_EQ(textAt(result.context, key), value);
        for (const auto& key : expected.absent) EXPECT_FALSE(has(result.context, key)) << key;
    }
    // The selected branch's chain shows in the endpoint path, and "v003" reads as the int 3.
    const TarvoContextResolve comp = resolver.contextFromPath("/sw/comp/v003", std::nullopt, std::nullopt);
    EXPECT_EQ(comp.schema_endpoint_path, "task.comp_v");
    EXPECT_EQ(valueAt<int>(comp.context, "version"), 3);
    // The partial case resolves through "word" and leaves "/zzz" unread.
    const TarvoContextResolve rest = resolver.contextFromPath("/sw/other/word/zzz", std::nullopt, std::nullopt);
    EXPECT_EQ(rest.resolved_path, "/sw/other/word");
    EXPECT_EQ(rest.unresolved_path, "/zzz");
}

// Dotted targets filled at different levels share the "asset" prefix: the deeper level adds
// "asset.shot" without removing "asset.show" found above.
TEST(ContextFromPathTest, NestedTargetsMergeWithValuesFoundAbove) {
    SchemaPathScope path("nested");
    GenericResolver resolver = resolverFor();
    const TarvoContextResolve result = resolver.contextFromPath("/ns/aurora/hero-sh010", std::nullopt, std::nullopt);
    ASSERT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "asset.show"), "aurora");
    EXPECT_EQ(textAt(result.context, "asset.shot"), "sh010");
}

// "/dep/thing" matches only a child of a deprecated segment standing in for it, so the walk
// succeeds at "moved" and reports deprecated traversal; "/dep/live" goes through an ordinary
// segment and reports none. A deprecated child of a deprecated segment is not promoted, so
// "/dep/th-ing" fails.
TEST(ContextFromPathTest, DeprecatedSegmentsGiveWayToTheirChildren) {
    SchemaPathScope path("deprecated");
    GenericResolver resolver = resolverFor();
    const TarvoContextResolve moved = resolver.contextFromPath("/dep/thing", std::nullopt, std::nullopt);
    ASSERT_EQ(moved.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(moved.schema_endpoint, "moved");
    EXPECT_EQ(moved.schema_endpoint_path, "child");
    EXPECT_TRUE(moved.used_deprecated_traversal);
    EXPECT_EQ(textAt(moved.context, "moved"), "thing");

    const TarvoContextResolve live = resolver.contextFromPath("/dep/live", std::nullopt, std::nullopt);
    EXPECT_EQ(live.schema_endpoint, "live");
    EXPECT_FALSE(live.used_deprecated_traversal);

    // A promoted child that is deprecated itself is passed over as well.
    EXPECT_EQ(resolver.contextFromPath("/dep/th-ing", std::nullopt, std::nullopt).status, ResolverStatus::ERROR);
}

// Built schemas are shared records edited in place (Python does): a read after
// a noted edit of a deprecated flag follows the flag as it is now, in the
// resolver that read the tree before and in one that meets it after the edit.
TEST(ContextFromPathTest, DeprecatedFlagsEditedInPlaceAreFollowedOnceNoted) {
    SchemaPathScope path("deprecated");
    GenericResolver resolver = resolverFor();
    ASSERT_EQ(resolver.contextFromPath("/dep/thing", std::nullopt, std::nullopt).schema_endpoint, "moved");
    // Taken from the registry of this test's configuration id, so these are the very segments the
    // resolver walks.
    const auto schema = core::Registry::instance(ownConfigId()).getSchema("deprecated");
    ASSERT_NE(schema, nullptr);
    ASSERT_EQ(schema->root_segments.size(), 2u);
    TarvoSegment& live = *schema->root_segments[0];
    TarvoSegment& old = *schema->root_segments[1];
    ASSERT_EQ(old.name, "b_old");
    GenericResolver* reading = &resolver;
    // Gives the endpoint of a successful read, or "-" for any status without SUCCESS; status is a
    // set of flags, so hasFlag is needed where SUCCESS may come with AMBIGUOUS. Reading through
    // the pointer lets the same lambda query the second resolver later.
    const auto endpointOf = [&](const std::string& location) {
        const TarvoContextResolve result = reading->contextFromPath(location, std::nullopt, std::nullopt);
        const bool success = hasFlag(result.status, ResolverStatus::SUCCESS);
        return success ? result.schema_endpoint.value_or("") : std::string("-");
    };

    // The branch keyed "" holds the default children; its second is the one whose flag is switched
    // below.
    ASSERT_EQ(old.branches.at("").size(), 2u);
    TarvoSegment& stale = *old.branches.at("")[1];
    ASSERT_EQ(stale.name, "z_stale");

    // No segment of the tree is deprecated any more...
    old.flags = old.flags & ~SegmentFlags::DEPRECATED;
    stale.flags = stale.flags & ~SegmentFlags::DEPRECATED;
    // Flags are plain fields; the note is what makes resolvers look at them again. With nothing
    // deprecated, "old" matches as itself and "thing", which only a promoted child took, fails.
    SchemaEdits::noteEdit();
    EXPECT_EQ(endpointOf("/dep/old"), "old");
    EXPECT_EQ(endpointOf("/dep/thing"), "-");
    // A resolver built after the edit, on the same registry, sees the same flags.
    GenericResolver fresh = resolverFor();
    reading = &fresh;
    EXPECT_EQ(endpointOf("/dep/thing"), "-");

    // ...then one is again, and its children stand in for it...
    old.flags = old.flags | SegmentFlags::DEPRECATED;
    // With b_old deprecated again, its child "moved" stands in for it and takes both "thing" and
    // "old".
    SchemaEdits::noteEdit();
    EXPECT_EQ(endpointOf("/dep/thing"), "moved");
    EXPECT_EQ(endpointOf("/dep/old"), "moved");

    // ...and for a sibling deprecated beside it.
    live.flags = live.flags | SegmentFlags::DEPRECATED;
    // Once live is deprecated too, b_old's promoted child answers for "live" as well.
    SchemaEdits::noteEdit();
    EXPECT_EQ(endpointOf("/dep/live"), "moved");
    live.flags = live.flags & ~SegmentFlags::DEPRECATED;
    // Undeprecating live and deprecating z_stale, which is not on the path to "live", gives "live"
    // back.
    stale.flags = stale.flags | SegmentFlags::DEPRECATED;
    SchemaEdits::noteEdit();
    EXPECT_EQ(endpointOf("/dep/live"), "live");
}

// Included deprecated segments compete in their own place rather than giving way, so "/dep/old"
// ends at "old", still reporting deprecated traversal, and "thing", reachable only through
// promotion, fails.
TEST(ContextFromPathTest, IncludedDeprecatedSegmentsTakePartInTheirPlace) {
    SchemaPathScope path("deprecated");
    GenericResolver resolver = resolverFor(withDeprecated());
    const TarvoContextResolve old = resolver.contextFromPath("/dep/old", std::nullopt, std::nullopt);
    EXPECT_EQ(old.status, ResolverStatus::SUCCESS);  // both walks took the same chain
    EXPECT_EQ(old.schema_endpoint, "old");
    EXPECT_TRUE(old.used_deprecated_traversal);
    EXPECT_TRUE(old.matches.empty());
    EXPECT_EQ(resolver.contextFromPath("/dep/thing", std::nullopt, std::nullopt).status, ResolverStatus::ERROR);
}

// With deprecated segments included, a plain walk and a walk preferring deprecated candidates
// reach different endpoints, so the status adds AMBIGUOUS. The top-level fields and context come
// from the first walk, and each match keeps only its own walk's values: "kind" never appears in
// the legacy match, nor "legacy_kind" in the current one.
TEST(ContextFromPathTest, TwoDifferentWalksGiveTheAmbiguousAnswerWithTheirOwnValues) {
    SchemaPathScope path("ambiguous");
    GenericResolver resolver = resolverFor(withDeprecated());
    const TarvoContextResolve result = resolver.contextFromPath("/amb/chars/hero", std::nullopt, std::nullopt);
    ASSERT_EQ(result.status, ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS);
    EXPECT_EQ(result.source_path, "/amb/chars/hero");
    EXPECT_EQ(result.resolved_path, "/amb/chars/hero");
    EXPECT_EQ(result.schema_uid, "ambiguous");
    EXPECT_EQ(result.schema_endpoint, "current");
    EXPECT_TRUE(result.used_deprecated_traversal);
    // The character was found below a switch branch of the first walk.
    EXPECT_EQ(textAt(result.context, "kind"), "chars");
    EXPECT_EQ(textAt(result.context, "character"), "hero");

    ASSERT_EQ(result.matches.size(), 2u);
    const TarvoResolveMatch& current = result.matches[0];
    // Matches carry no source or unresolved path; those belong to the top-level result.
    EXPECT_EQ(current.status, ResolverStatus::SUCCESS);
    EXPECT_FALSE(current.source_path);
    EXPECT_FALSE(current.unresolved_path);
    EXPECT_EQ(current.resolved_path, "/amb/chars/hero");
    EXPECT_EQ(current.schema_uid, "ambiguous");
    EXPECT_EQ(current.schema_endpoint, "current");
    EXPECT_EQ(current.schema_endpoint_path, "n_current.character");
    EXPECT_FALSE(current.used_deprecated_traversal);
    EXPECT_EQ(textAt(current.context, "character"), "hero");
    EXPECT_FALSE(has(current.context, "legacy_kind"));

    const TarvoResolveMatch& legacy = result.matches[1];
    EXPECT_EQ(legacy.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(legacy.schema_endpoint, "legacy");
    EXPECT_EQ(legacy.schema_endpoint_path, "o_legacy.legacy_name");
    EXPECT_TRUE(legacy.used_deprecated_traversal);
    EXPECT_EQ(textAt(legacy.context, "legacy_kind"), "chars");
    EXPECT_EQ(textAt(legacy.context, "legacy_name"), "hero");
    EXPECT_FALSE(has(legacy.context, "kind"));
}

// The deprecated-preferring walk runs only when deprecated segments are included.
TEST(ContextFromPathTest, WithoutDeprecatedSegmentsThereIsNoSecondWalk) {
    SchemaPathScope path("ambiguous");
    GenericResolver resolver = resolverFor();
    const TarvoContextResolve result = resolver.contextFromPath("/amb/chars/hero", std::nullopt, std::nullopt);
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_TRUE(result.matches.empty());
    EXPECT_FALSE(result.used_deprecated_traversal);
    EXPECT_EQ(textAt(result.context, "character"), "hero");
}

// partial_b resolves two segments and partial_aa one, so the longer partial answer wins whatever
// the filter order.
TEST(ContextFromPathTest, LongestPartialWinsAndTiesKeepTheEarlier) {
    SchemaPathScope path("partial");
    GenericResolver resolver = resolverFor();
    const TarvoContextResolve longer =
        resolver.contextFromPath("/bp/x/y/z", std::nullopt, Strings{"partial_aa", "partial_b"});
    EXPECT_EQ(longer.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(longer.schema_uid, "partial_b");
    EXPECT_EQ(longer.source_path, "/bp/x/y/z");
    EXPECT_EQ(longer.resolved_path, "/bp/x/y");
    EXPECT_EQ(longer.unresolved_path, "/z");

    // Here both candidates stop at "/bp/x", and partial_cc, named first in the filter, is the one
    // kept.
    const TarvoContextResolve tie =
        resolver.contextFromPath("/bp/x/y/z", std::nullopt, Strings{"partial_cc", "partial_aa"});
    EXPECT_EQ(tie.schema_uid, "partial_cc");
    EXPECT_EQ(tie.resolved_path, "/bp/x");
}

// An endpoint filter and the schema uid it must select.
struct EndpointCase {
    std::optional<Strings> filter;
    std::optional<std::string> schema;  // nothing: the answer is an error
};

// No filter lets the first candidate answer, while an empty list admits no endpoint at all, so it
// is an error; "x.alpha" does not match "alpha".
TEST(ContextFromPathTest, EndpointFilterSkipsCandidates) {
    SchemaPathScope path("endpoints");
    GenericResolver resolver = resolverFor();
    const EndpointCase cases[] = {
        {std::nullopt, "ep_first"},
        {Strings{"beta"}, "ep_b"},
        {Strings{"gamma", "alpha"}, "ep_first"},
        {Strings{"gamma"}, std::nullopt},
        {Strings{}, std::nullopt},
        {Strings{"x.alpha"}, std::nullopt},  // compared exactly
    };
    for (const auto& [filter, schema] : cases) {
        const TarvoContextResolve result = resolver.contextFromPath("/ep/thing", filter, std::nullopt);
        EXPECT_EQ(result.schema_uid, schema);
        EXPECT_EQ(result.status, schema ? ResolverStatus::SUCCESS : ResolverStatus::ERROR);
        if (!schema) {
            EXPECT_FALSE(result.resolved_path);
        }
    }
}

// The operation's schema list replaces the resolver's default "ep_b" even when empty, and an empty
// list then admits every schema, so ep_first answers.
TEST(ContextFromPathTest, DefaultSchemaFilterGivesWayToTheOperationsOwn) {
    SchemaPathScope path("endpoints");
    GenericResolver resolver = resolverFor(TarvoParseOptions(), "ep_b");
    EXPECT_EQ(resolver.contextFromPath("/ep/thing", std::nullopt, std::nullopt).schema_uid, "ep_b");
    EXPECT_EQ(resolver.contextFromPath("/ep/thing", std::nullopt, Strings{}).schema_uid, "ep_first");
}

// "v=3" becomes the int "version" and repeated "tag" becomes a list of two; "colour" and "flag" go
// under "params", "flag=" as an empty text, while "v", already taken, does not.
TEST(ContextFromPathTest, QueryParametersAreParsedByPartitions) {
    SchemaPathScope path("uri");
    GenericResolver resolver = resolverFor();
    const std::string location = "s3://media-bucket/plate.exr?v=3&tag=hero&tag=final&colour=red&flag=";
    const TarvoContextResolve result = resolver.contextFromPath(location, std::nullopt, std::nullopt);
    ASSERT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.resolved_path, location);
    EXPECT_EQ(result.schema_endpoint, "file");
    EXPECT_EQ(result.schema_endpoint_path, "bucket.file.query");
    const Context& context = result.context;
    EXPECT_EQ(textAt(context, "bucket"), "media-bucket");
    EXPECT_EQ(textAt(context, "name"), "plate");
    EXPECT_EQ(textAt(context, "ext"), "exr");
    EXPECT_EQ(valueAt<int>(context, "version"), 3);
    const auto tags = valueAt<std::vector<std::any>>(context, "tags");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(std::any_cast<std::string>(tags[1]), "final");
    EXPECT_EQ(textAt(context, "params.colour"), "red");
    EXPECT_EQ(textAt(context, "params.flag"), "");
    EXPECT_FALSE(has(context, "params.v"));
}

// The walk itself, on a schema loaded by an engine with a registry of its own.
class ParseWalkTest : public ::testing::Test {
protected:
    // The fixture's registry is its own, apart from those the configuration ids above select.
    ParseWalkTest() : registry_("path-matching-test") {}

    // Each call replaces the engine. The schema path scope ends when this returns, so a test that
    // needs schema discovery afterwards opens the scope again.
    SchemaPtr load(const std::string& fixture, const std::string& uid,
                   const TarvoParseOptions& options = TarvoParseOptions()) {
        SchemaPathScope path(fixture);
        engine_ = std::make_unique<GenericResolver::Impl>(registry_, options, "path-matching-test", "");
        engine_->ensureInitialized();
        return engine_->loader().loadSchema(uid);
    }

    // deprecatedTraversal makes the walk prefer deprecated candidates, as the
    // deprecated-preferring walk of contextFromPath does.
    TarvoContextResolve walk(const SchemaPtr& schema, const Strings& segments, Context& context,
                             bool deprecatedTraversal = false) {
        WalkMode mode = WalkMode::ordinary(engine_->options());
        mode.deprecatedTraversal = deprecatedTraversal;
        return parseFromRoot(*engine_, schema, segments, context, mode);
    }

    core::Registry registry_;
    std::unique_ptr<GenericResolver::Impl> engine_;
};

// With no segments the walk succeeds at the schema root with no endpoint and no values.
TEST_F(ParseWalkTest, NoSegmentsSucceedsAtTheRoot) {
    const SchemaPtr schema = load("commit", "commit");
    Context context;
    const TarvoContextResolve result = walk(schema, {}, context);
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.resolved_path, "/cm");
    EXPECT_FALSE(result.unresolved_path);
    EXPECT_FALSE(result.schema_endpoint);
    EXPECT_TRUE(result.context.empty());
}

// "word" commits the first segment that matches it; "abc" then matches nothing below, and the walk
// does not go back to try b_second, so the result is PARTIAL with no resolved path.
TEST_F(ParseWalkTest, TheFirstMatchingSegmentIsCommitted) {
    const SchemaPtr schema = load("commit", "commit");
    Context context;
    const TarvoContextResolve result = walk(schema, {"word", "abc"}, context);
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
    EXPECT_FALSE(result.resolved_path);
    EXPECT_FALSE(result.unresolved_path);
    EXPECT_EQ(result.schema_uid, "commit");
    EXPECT_EQ(textAt(result.context, "first"), "word");
    EXPECT_FALSE(has(result.context, "second"));  // b_second, which would match, is never tried
    // The committed segment's values stay in the caller's context.
    EXPECT_EQ(textAt(context, "first"), "word");
}

TEST_F(ParseWalkTest, DeprecatedTraversalTriesOnlyDeprecatedCandidates) {
    const SchemaPtr schema = load("ambiguous", "ambiguous", withDeprecated());
    Context plain;
    EXPECT_EQ(walk(schema, {"chars", "hero"}, plain).schema_endpoint, "current");

    Context preferring;
    const TarvoContextResolve result = walk(schema, {"chars", "hero"}, preferring, true);
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.schema_endpoint, "legacy");
    EXPECT_TRUE(result.used_deprecated_traversal);
    // The level below has no deprecated candidate and is tried as usual.
    EXPECT_EQ(textAt(result.context, "legacy_name"), "hero");
}

// Throws an int, which the expression evaluator lets through.
class ThrowingFunctor : public IFunctor {
public:
    // Any parse through this functor throws the int 7.
    ParseResult parse(const std::vector<InputValue>&, const std::vector<FunctorOutput>&,
                      const FunctorContext&) override {
        throw 7;
    }
    FormatResult format(const std::vector<InputValue>&, const FunctorContext&) override { return {}; }
};

// The functor is registered before loading, on the registry the engine is built with, so the
// schema can refer to it.
TEST_F(ParseWalkTest, AnExceptionOfTheDeprecatedPreferringWalkLeavesTheEngineAsItWas) {
    TarvoFunctorInfo info;
    info.uid = "test.thrower";
    info.name = "thrower";
    registry_.registerFunctor(info, [] { return std::make_shared<ThrowingFunctor>(); });
    const SchemaPtr schema = load("throwing", "throwing", withDeprecated());
    SchemaPathScope path("throwing");
    // The int escapes the deprecated-preferring walk and reaches the caller.
    EXPECT_THROW(contextFromPath(*engine_, "/thr/a", std::nullopt, std::nullopt), int);
    // An ordinary walk afterwards takes the plain segment and never reaches the
    // throwing one.
    Context context;
    EXPECT_EQ(walk(schema, {"a"}, context).status, ResolverStatus::SUCCESS);
}

// Each level logs its index, its text and how many schema segments compete there: two at the root
// and one below "word".
TEST_F(ParseWalkTest, EachLevelIsLogged) {
    const SchemaPtr schema = load("commit", "commit");
    testing::LogCapture log("tarvo.resolver");
    Context context;
    walk(schema, {"word", "42"}, context);
    EXPECT_EQ(log.count("debug: Resolving segment 0: 'word' against 2 schema segments"), 1);
    EXPECT_EQ(log.count("debug: Resolving segment 1: '42' against 1 schema segments"), 1);
    // No other resolver line is logged for this walk.
    EXPECT_EQ(log.lines().size(), 2u);
}

}  // namespace
}  // namespace tarvo::resolvers

// Tests the format walk from a schema's root: levels, switches, endpoints, depth and root limits.
#include <gtest/gtest.h>

#include "tarvo/placeholder_value.h"
#include "resolvers/format_walk.h"
#include "format_fixtures.h"

namespace tarvo::resolvers {
namespace {

using format_test::pathsOf;
using format_test::texts;

// A walk that gives several locations reports SUCCESS and AMBIGUOUS together. The combined value
// is compared whole, so neither flag alone passes.
constexpr ResolverStatus kAmbiguous = ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS;

class FormatWalkTest : public ::testing::Test {
protected:
    // Each test gets its own registry named after the fixture directory. The "many" functor writes
    // "one" but reports four match texts, one of them a repeat.
    FormatWalkTest() : fixture_("write-path-writing") {
        format_test::registerScripted(fixture_.registry, "many", [](const auto&, const auto&) {
            return format_test::formatted("one", {"one", "two", "three", "two"});
        });
    }

    TarvoPathResolve format(const std::string& paths, const Context& context,
                           const OptionalList& endpoints = std::nullopt, const std::string& root = "/r",
                           const std::string& segmenter = format_test::kFilesystem) {
        // The schema is rebuilt on each call and kept in schema_, so a scripted functor can reach
        // the schema being walked while the walk runs.
        schema_ = format_test::makeSchema(root, segmenter, paths);
        return formatFromRoot(fixture_.engine, schema_, context, endpoints,
                              WalkMode::ordinary(fixture_.engine.options()));
    }

    format_test::EngineFixture fixture_;
    SchemaPtr schema_;
};

TEST_F(FormatWalkTest, NoSegmentsSucceedAtTheRootUnlessAnEndpointIsWanted) {
    // With no segments, the root itself is the written location and there are no matches.
    TarvoPathResolve result = format("{}", Context{});
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.resolved_path, "/r");
    EXPECT_EQ(result.schema_uid, "test.schema");
    EXPECT_TRUE(result.matches.empty());
    // An empty endpoint list is still a request, unlike nullopt. Nothing can answer it, so the
    // walk is PARTIAL.
    result = format("{}", Context{}, std::vector<std::string>{});
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
}

// a formats from x and ends the level, so b is never tried. When x is missing, a fails and b
// writes "/r/Y".
TEST_F(FormatWalkTest, TheFirstFormattableSiblingEndsTheLevel) {
    const std::string paths = R"json({"a": {"format": "{x}", "endpoint": "ea"}, "b": {"format": "{y}"}})json";
    TarvoPathResolve result = format(paths, texts({{"x", "X"}, {"y", "Y"}}));
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(pathsOf(result.matches), (std::vector<std::string>{"/r/X"}));
    EXPECT_EQ(result.resolved_path, "/r/X");
    // schema_endpoint_path names the segment path of the match, here the single segment "a".
    EXPECT_EQ(result.schema_endpoint_path, "a");
    // Without an endpoint request a leaf's match carries no endpoint.
    EXPECT_FALSE(result.schema_endpoint);
    result = format(paths, texts({{"y", "Y"}}));
    EXPECT_EQ(result.resolved_path, "/r/Y");
}

// Four texts give three locations: the repeat "two" is dropped, order follows first appearance,
// and the first text is resolved_path.
TEST_F(FormatWalkTest, EveryDistinctTextOfASegmentIsALocation) {
    const TarvoPathResolve result = format(R"json({"a": {"format": "$many()"}})json", Context{});
    EXPECT_EQ(result.status, kAmbiguous);
    EXPECT_EQ(pathsOf(result.matches), (std::vector<std::string>{"/r/one", "/r/two", "/r/three"}));
    EXPECT_EQ(result.resolved_path, "/r/one");
}

// The segment's own text picks a switch branch by value. "paths" holds the default children, used
// when the picked branch fails or when nothing matches and every branch fails.
const char kSwitch[] = R"json({"s": {
    "format": "{kind}",
    "switch": [
        {"value": "a", "paths": {"x": {"format": "{ax}"}}},
        {"value": "b", "paths": {"y": {"format": "{by}"}}}
    ],
    "paths": {"d": {"format": "dflt"}}
}})json";

TEST_F(FormatWalkTest, TheSegmentTextSelectsItsSwitchBranch) {
    // Only the selected branch is written, although b could be too.
    TarvoPathResolve result = format(kSwitch, texts({{"kind", "a"}, {"ax", "1"}, {"by", "2"}}));
    EXPECT_EQ(pathsOf(result.matches), (std::vector<std::string>{"/r/a/1"}));
    EXPECT_EQ(result.schema_endpoint_path, "s.x");
    // A failing selected branch falls back to the default children, not to b.
    result = format(kSwitch, texts({{"kind", "a"}, {"by", "2"}}));
    EXPECT_EQ(pathsOf(result.matches), (std::vector<std::string>{"/r/a/dflt"}));
}

// kind "c" matches no value, so each branch that formats gives a location ("/r/c/1", "/r/c/2").
// When neither does, the default child "dflt" is written.
TEST_F(FormatWalkTest, WithoutASelectionEverySwitchBranchIsFormatted) {
    TarvoPathResolve result = format(kSwitch, texts({{"kind", "c"}, {"ax", "1"}, {"by", "2"}}));
    EXPECT_EQ(result.status, kAmbiguous);
    EXPECT_EQ(pathsOf(result.matches), (std::vector<std::string>{"/r/c/1", "/r/c/2"}));
    result = format(kSwitch, texts({{"kind", "c"}}));
    EXPECT_EQ(pathsOf(result.matches), (std::vector<std::string>{"/r/c/dflt"}));
}

TEST_F(FormatWalkTest, ASegmentWithFailingSwitchBranchesIsALeafOnlyWithOneBranch) {
    const std::string one = R"json({"s": {"format": "{kind}", "switch": [
        {"value": "a", "paths": {"x": {"format": "{ax}"}}}]}})json";
    const std::string two = R"json({"s": {"format": "{kind}", "switch": [
        {"value": "a", "paths": {"x": {"format": "{ax}"}}},
        {"value": "b", "paths": {"y": {"format": "{by}"}}}]}})json";
    // With one failing branch the segment itself is written as a leaf, "/r/z". With two failing
    // branches nothing is written and the walk stays at the root as PARTIAL.
    EXPECT_EQ(pathsOf(format(one, texts({{"kind", "z"}})).matches), (std::vector<std::string>{"/r/z"}));
    const TarvoPathResolve result = format(two, texts({{"kind", "z"}}));
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(result.resolved_path, "/r");
    EXPECT_TRUE(result.matches.empty());
}

// A branch with no children ends the location at the segment, and that location has no endpoint or
// endpoint path.
TEST_F(FormatWalkTest, AnEmptySwitchBranchCompletesTheLocation) {
    const std::string paths = R"json({"s": {"format": "{kind}", "switch": [{"value": "a", "paths": {}}]}})json";
    TarvoPathResolve result = format(paths, texts({{"kind", "a"}}));
    ASSERT_EQ(pathsOf(result.matches), (std::vector<std::string>{"/r/a"}));
    EXPECT_FALSE(result.matches[0].schema_endpoint);
    EXPECT_FALSE(result.matches[0].schema_endpoint_path);
    // With an endpoint requested the empty branch adds nothing; the location
    // only counts as how far the walk got.
    result = format(paths, texts({{"kind", "a"}}), std::vector<std::string>{"e"});
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(result.resolved_path, "/r/a");
    EXPECT_EQ(result.schema_uid, "test.schema");
}

// shot declares endpoint "shot" and its child declares "file", so a request can stop at either
// level.
const char kEndpoint[] = R"json({"shot": {
    "format": "{shot}", "endpoint": "shot",
    "paths": {"file": {"format": "{file}", "endpoint": "file"}}
}})json";

TEST_F(FormatWalkTest, AReachedEndpointFormatsItsChildrenThenItself) {
    // "asset.shot" is accepted for the declared "shot". The child's location comes before the
    // endpoint's own. Both matches report the declared name and the path "shot", not the child's
    // "shot.file".
    TarvoPathResolve result =
        format(kEndpoint, texts({{"shot", "sh"}, {"file", "f"}}), std::vector<std::string>{"asset.shot"});
    EXPECT_EQ(result.status, kAmbiguous);
    ASSERT_EQ(pathsOf(result.matches), (std::vector<std::string>{"/r/sh/f", "/r/sh"}));
    for (const auto& match : result.matches) {
        EXPECT_EQ(match.schema_endpoint, "shot");
        EXPECT_EQ(match.schema_endpoint_path, "shot");
        EXPECT_EQ(match.schema_uid, "test.schema");
    }
    // Children that cannot be written leave the endpoint's own location.
    result = format(kEndpoint, texts({{"shot", "sh"}}), std::vector<std::string>{"shot"});
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(pathsOf(result.matches), (std::vector<std::string>{"/r/sh"}));
}

// A functor below the reached endpoint may rename it (from Python, say): the
// matches carry the name the walk matched.
TEST_F(FormatWalkTest, AnEndpointRenamedBelowItKeepsTheNameItWasReachedBy) {
    // The lambda reads schema_ when it runs, after format() has stored the schema. It renames the
    // endpoint partway through the walk.
    format_test::registerScripted(fixture_.registry, "rename", [this](const auto&, const auto&) {
        schema_->root_segments.front()->endpoint = "renamed";
        return format_test::formatted("f");
    });
    const std::string paths = R"json({"shot": {
        "format": "{shot}", "endpoint": "shot", "paths": {"file": {"format": "$rename()"}}
    }})json";
    const TarvoPathResolve result = format(paths, texts({{"shot", "sh"}}), std::vector<std::string>{"shot"});
    ASSERT_EQ(pathsOf(result.matches), (std::vector<std::string>{"/r/sh/f", "/r/sh"}));
    for (const auto& match : result.matches) EXPECT_EQ(match.schema_endpoint, "shot");
}

TEST_F(FormatWalkTest, AnEndpointNotReachedGivesHowFarTheWalkGot) {
    // One segment with no endpoint: the walk writes "/r/aa", finds nothing for "z", and reports
    // that location with the schema uid.
    TarvoPathResolve result = format(R"json({"a": {"format": "aa"}})json", Context{}, std::vector<std::string>{"z"});
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(result.resolved_path, "/r/aa");
    EXPECT_EQ(result.schema_uid, "test.schema");
    EXPECT_TRUE(result.matches.empty());
    EXPECT_FALSE(result.schema_endpoint);
    // A sub-walk's own partial result is discarded by its caller.
    result = format(R"json({"a": {"format": "aa", "paths": {"b": {"format": "bb"}}}})json", Context{},
                   std::vector<std::string>{"z"});
    EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(result.resolved_path, "/r");
    EXPECT_FALSE(result.schema_uid);
}

TEST_F(FormatWalkTest, BranchEndpointsAnswerForTheRequestedName) {
    // Each switch option declares its own endpoint. Asking for "asset.model" selects option b and
    // stops at the segment, giving "/r/b" without writing child y. The match reports the requested
    // name.
    const std::string paths = R"json({"s": {"format": "{option}", "switch": [
        {"value": "a", "endpoint": "layout", "paths": {"x": {"format": "xx"}}},
        {"value": "b", "endpoint": "model", "paths": {"y": {"format": "yy"}}}]}})json";
    TarvoPathResolve result = format(paths, Context{}, std::vector<std::string>{"asset.model"});
    ASSERT_EQ(pathsOf(result.matches), (std::vector<std::string>{"/r/b"}));
    EXPECT_EQ(result.schema_endpoint, "asset.model");
    // Without a request the first option that formats is written out in full.
    result = format(paths, Context{});
    EXPECT_EQ(pathsOf(result.matches), (std::vector<std::string>{"/r/a/xx"}));
}

TEST_F(FormatWalkTest, ReadonlySegmentsAreFormattedOnlyForPlaceholders) {
    // With a plain text x, read-only a is passed over and b writes "/r/bb". A placeholder for x
    // lets a write "/r/P".
    const std::string paths = R"json({"a": {"format": "{x}", "is_readonly": true}, "b": {"format": "bb"}})json";
    EXPECT_EQ(format(paths, texts({{"x", "1"}})).resolved_path, "/r/bb");
    EXPECT_EQ(format(paths, Context{{"x", PlaceholderValue("P")}}).resolved_path, "/r/P");
    // A placeholder nested inside another key's list also counts. a is then formatted with x's
    // plain text, giving "/r/1".
    const Context nested{{"x", std::string("1")},
                         {"meta", Context{{"list", std::vector<std::any>{PlaceholderValue("Q")}}}}};
    EXPECT_EQ(format(paths, nested).resolved_path, "/r/1");
}

TEST_F(FormatWalkTest, DeprecatedSegmentsStandAsideForTheirSiblings) {
    const std::string paths = R"json({
        "old": {"deprecated": true, "format": "old", "paths": {"c": {"format": "{c}"}}},
        "z": {"format": "{z}"}
    })json";
    // The deprecated "old" stands aside while z writes "/r/Z", and the result notes no deprecated
    // traversal.
    TarvoPathResolve result = format(paths, texts({{"c", "C"}, {"z", "Z"}}));
    EXPECT_EQ(result.resolved_path, "/r/Z");
    EXPECT_FALSE(result.used_deprecated_traversal);
    // Only when no sibling writes anything are its children written in its place.
    result = format(paths, texts({{"c", "C"}}));
    EXPECT_EQ(result.resolved_path, "/r/C");
    EXPECT_EQ(result.schema_endpoint_path, "c");
    EXPECT_TRUE(result.used_deprecated_traversal);
}

TEST_F(FormatWalkTest, TheDeprecatedPreferringWalkFormatsOnlyDeprecatedSiblings) {
    TarvoParseOptions options;
    options.include_deprecated = true;
    // This engine's options include deprecated segments. The second WalkMode field chooses the
    // walk that prefers deprecated siblings.
    format_test::EngineFixture including("write-path-writing-deprecated", options);
    const auto schema = format_test::makeSchema(
        "/r", format_test::kFilesystem,
        R"json({"a": {"format": "aa"}, "x": {"deprecated": true, "format": "xx"}})json");
    auto walk = [&](bool deprecatedTraversal) {
        return formatFromRoot(including.engine, schema, Context{}, std::nullopt,
                              WalkMode{true, deprecatedTraversal});
    };
    EXPECT_EQ(walk(false).resolved_path, "/r/aa");
    const TarvoPathResolve preferring = walk(true);
    // The preferring walk writes x's "xx" over a's "aa" and reports that it used deprecated
    // traversal.
    EXPECT_EQ(preferring.resolved_path, "/r/xx");
    EXPECT_TRUE(preferring.used_deprecated_traversal);
}

TEST_F(FormatWalkTest, FormattingStopsBelowTheDepthLimit) {
    std::string paths = "{}";
    // Each pass wraps the previous paths object in another "s" level, giving 105 nested segments.
    for (int level = 0; level < 105; ++level) paths = R"json({"s": {"format": "s", "paths": )json" + paths + "}}";
    const TarvoPathResolve result = format(paths, Context{});
    ASSERT_EQ(result.status, ResolverStatus::SUCCESS);
    std::string expected = "/r";
    // The loop runs 101 times (0 through 100). The walk writes 101 levels, ignores the deeper ones
    // and still reports SUCCESS.
    for (int level = 0; level <= 100; ++level) expected += "/s";
    EXPECT_EQ(result.resolved_path, expected);
}

TEST_F(FormatWalkTest, ALocationThatLeavesTheRootIsNotFormatted) {
    const std::string paths = R"json({"a": {"format": "{x}", "paths": {"b": {"format": "{y}"}}}})json";
    struct Case {
        std::string x, y;
        std::optional<std::string> written;
    };
    // "../../etc" and "a" then "../.." climb above /r. The filesystem segmenter treats "?" as an
    // ordinary character, so the third case climbs out as well. "a" then ".." is written as given,
    // and "..a" and "b.." are plain names.
    const std::vector<Case> cases{
        {"../../etc", "f", std::nullopt},
        {"a", "../..", std::nullopt},
        {"a?/../../..", "etc", std::nullopt},
        {"a", "..", "/r/a/.."},
        {"..a", "b..", "/r/..a/b.."},
    };
    for (const Case& c : cases) {
        const TarvoPathResolve result = format(paths, texts({{"x", c.x}, {"y", c.y}}));
        if (c.written) {
            EXPECT_EQ(result.resolved_path, *c.written) << c.x << " " << c.y;
        } else {
            EXPECT_EQ(result.status, ResolverStatus::PARTIAL) << c.x << " " << c.y;
            EXPECT_TRUE(result.matches.empty()) << c.x << " " << c.y;
        }
    }
    // Below a URI root; a query's text is data, not path.
    const std::string uri = R"json({"a": {"format": "{x}"}})json";
    // Below a URI root, "../other" climbs out of the base path, so nothing is written.
    EXPECT_EQ(format(uri, texts({{"x", "../other"}}), std::nullopt, "s3://bucket/base", format_test::kUri).status,
              ResolverStatus::PARTIAL);
    // After "?" the text is a query, so its ".." parts are left as they are.
    EXPECT_EQ(format(uri, texts({{"x", "?p=../../.."}}), std::nullopt, "s3://bucket/base", format_test::kUri)
                  .resolved_path,
              "s3://bucket/base?p=../../..");
    // "k/../v" stays below the base and is written without normalising.
    EXPECT_EQ(format(uri, texts({{"x", "k/../v"}}), std::nullopt, "s3://bucket/base", format_test::kUri).resolved_path,
              "s3://bucket/base/k/../v");
}

// Elements are compared after normalising. "/a/../b" becomes "/b", which contains "/b/c". "/ab" is
// not below "/a", equal paths do not count, and "/a/" with its trailing slash does not contain
// "/a/b". An unset path on either side gives false.
TEST(IsSubPathTest, ComparesNormalisedElements) {
    EXPECT_TRUE(isSubPath(std::string("/a"), std::string("/a/b")));
    EXPECT_FALSE(isSubPath(std::string("/a"), std::string("/a")));
    EXPECT_FALSE(isSubPath(std::string("/a/"), std::string("/a/b")));
    EXPECT_TRUE(isSubPath(std::string("/a/../b"), std::string("/b/c")));
    EXPECT_FALSE(isSubPath(std::string("/a/b"), std::string("/a")));
    EXPECT_FALSE(isSubPath(std::string("/a"), std::string("/ab")));
    EXPECT_FALSE(isSubPath(std::nullopt, std::string("/a/b")));
    EXPECT_FALSE(isSubPath(std::string("/a"), std::nullopt));
}

}  // namespace
}  // namespace tarvo::resolvers

// Tests formatSegmentText: own format, option values, partitions and matchesTargetName.
#include <gtest/gtest.h>

#include <set>

#include "resolvers/segment_text.h"
#include "format_fixtures.h"

namespace tarvo::resolvers {
namespace {

// Segments whose format takes the option; $accept lets only chosen options
// through and records every attempt.
class SegmentTextTest : public ::testing::Test {
protected:
    SegmentTextTest() : fixture_("write-segment-text") {
        format_test::registerScripted(fixture_.registry, "accept",
                                     [this](const std::vector<InputValue>& inputs, const auto&) {
                                         const std::string option = format_test::textOf(inputs.front());
                                         attempts_.push_back(option);
                                         if (accepted_.count(option) == 0) return FormatResult{};
                                         return format_test::formatted("opt_" + option);
                                     });
    }

    SegmentText format(const TarvoSegment& segment, const Context& context,
                       const OptionalList& endpointFilter = std::nullopt) {
        return formatSegmentText(fixture_.engine, segment, context, "/r", schema_, endpointFilter,
                                 fixture_.engine.options().include_deprecated);
    }

    format_test::EngineFixture fixture_;
    SchemaPtr schema_ = format_test::makeSchema();
    std::vector<std::string> attempts_;
    std::set<std::string> accepted_;
};

const char kOptionSegment[] = R"json({
    "format": "$accept({option})",
    "switch": [
        {"value": "b", "paths": {}},
        {"value": "a", "endpoint": "layout", "paths": {}},
        {"value": "c", "endpoint": "model"}
    ]
})json";

TEST_F(SegmentTextTest, OwnFormatWinsOverOptions) {
    const auto segment = format_test::segmentFromJson(R"json({
        "format": "{name}", "switch": [{"value": "a", "paths": {}}]
    })json");
    const SegmentText text = format(*segment, Context{{"name", std::string("n")}});
    EXPECT_TRUE(text.result.success);
    EXPECT_EQ(text.result.output, "n");
    EXPECT_FALSE(text.option);
}

TEST_F(SegmentTextTest, OptionsAreTriedInOrderUntilOneFormats) {
    const auto segment = format_test::segmentFromJson(kOptionSegment);
    accepted_ = {"b", "c"};
    // The own format sees the caller's "option"; each attempt replaces it.
    SegmentText text = format(*segment, Context{{"option", std::string("zzz")}});
    EXPECT_EQ(attempts_, (std::vector<std::string>{"zzz", "a", "b"}));
    EXPECT_EQ(text.option, "b");
    EXPECT_EQ(text.result.output, "opt_b");

    // Switch values first, then values that only declare an endpoint.
    attempts_.clear();
    accepted_ = {"c"};
    text = format(*segment, Context{});
    EXPECT_EQ(attempts_, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(text.option, "c");

    attempts_.clear();
    accepted_ = {};
    text = format(*segment, Context{});
    EXPECT_FALSE(text.result.success);
    EXPECT_FALSE(text.option);
}

TEST_F(SegmentTextTest, RequestedEndpointsTryTheirOptionsFirst) {
    const auto segment = format_test::segmentFromJson(kOptionSegment);
    accepted_ = {"a", "b", "c"};
    SegmentText text = format(*segment, Context{}, std::vector<std::string>{"asset.model"});
    EXPECT_EQ(attempts_, (std::vector<std::string>{"c"}));
    EXPECT_EQ(text.option, "c");

    // The endpoint's option fails: every option is tried again, it included.
    attempts_.clear();
    accepted_ = {"b"};
    text = format(*segment, Context{}, std::vector<std::string>{"asset.layout"});
    EXPECT_EQ(attempts_, (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_EQ(text.option, "b");
}

TEST(MatchesTargetNameTest, SuffixAfterADotOrEquality) {
    struct Case {
        std::string requested;
        std::string declared;
        bool matches;
    };
    const std::vector<Case> cases{
        {"layout", "layout", true},         {"asset.layout", "layout", true},
        {"a.b.layout", "layout", true},     {".layout", "layout", false},
        {"assetlayout", "layout", false},   {"layout", "asset.layout", false},
        {"x.layout", "x.layout", true},     {"y.x.layout", "x.layout", false},
        {"asset.layout", "", false},        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesTargetName(c.requested, c.declared), c.matches) << c.requested << " / " << c.declared;
    }
}

const char kPartitioned[] = R"json({
    "pattern": "q(.*)",
    "partitions": [
        {"name": "rest", "is_fallback": true, "format": "$K=$V"},
        {"name": "tags", "format": "tag={tags[*]}"},
        {"name": "page", "format": "page={page}"},
        {"name": "a", "pattern": "a=(.*)", "targets": {"options.a": {"group": 1}}, "format": "a={options.a}"},
        {"name": "old", "deprecated": true, "pattern": "b=(.*)",
         "parse": {"targets": {"options.b": {"group": 1}}}, "format": "old={options.b}"}
    ]
})json";

Context partitionContext() {
    return Context{
        {"tags", std::vector<std::any>{std::string("x"), Context{}, 3}},
        {"page", 2},
        {"options", Context{{"a", std::string("1")}, {"b", std::string("2")}, {"c", true}}},
    };
}

TEST_F(SegmentTextTest, PartitionsAssembleAQuery) {
    const auto segment = format_test::segmentFromJson(kPartitioned);
    const SegmentText text = format(*segment, partitionContext());
    ASSERT_TRUE(text.result.success);
    // Ordinary partitions first; list elements without text add no part; the
    // catch-all skips the option keys that partitions read back themselves,
    // deprecated ones included.
    EXPECT_EQ(text.result.output, "?tag=x&tag=3&page=2&a=1&c=true");
    EXPECT_EQ(text.result.message, "Success");
    EXPECT_FALSE(text.option);
}

TEST_F(SegmentTextTest, DeprecatedPartitionsTakePartOnlyWhenIncluded) {
    TarvoParseOptions options;
    options.include_deprecated = true;
    format_test::EngineFixture including("write-segment-text-deprecated", options);
    const auto segment = format_test::segmentFromJson(kPartitioned);
    const SegmentText text =
        formatSegmentText(including.engine, *segment, partitionContext(), "/r", schema_, std::nullopt,
                          including.engine.options().include_deprecated);
    EXPECT_EQ(text.result.output, "?tag=x&tag=3&page=2&a=1&old=2&c=true");
}

TEST_F(SegmentTextTest, PartitionPartsAndTheirJoining) {
    auto segment = format_test::segmentFromJson(kPartitioned);
    // Missing values and a list of texts (not of values) add nothing, silently.
    Context sparse{{"tags", std::vector<std::string>{"x"}}, {"page", 5}};
    EXPECT_EQ(format(*segment, sparse).result.output, "?page=5");

    segment->partition_segmenter = format_test::kFilesystem;
    EXPECT_EQ(format(*segment, sparse).result.output, "/page=5");
    segment->partition_segmenter = "not.registered";
    EXPECT_EQ(format(*segment, sparse).result.output, "?page=5");

    // Nothing at all: the failed own format stands and the walk skips the segment.
    const SegmentText nothing = format(*segment, Context{});
    EXPECT_FALSE(nothing.result.success);
    EXPECT_EQ(nothing.result.message, "No format expressions matched");
}

// A functor may give the segment new partitions while they are formatted (from
// Python, say). Such an edit keeps the list it replaces until the operation
// ends, as the bindings' setters do, and the text is made from the partitions
// the formatting started with: the catch-all after the functor's included.
TEST_F(SegmentTextTest, PartitionsReplacedMidCallStillMakeTheText) {
    const auto segment = format_test::segmentFromJson(R"json({
        "pattern": "q(.*)",
        "partitions": [
            {"name": "rest", "is_fallback": true, "format": "$K=$V"},
            {"name": "swap", "format": "$swap()"},
            {"name": "page", "format": "page={page}"}
        ]
    })json");
    std::vector<SegmentList> retired;
    format_test::registerScripted(fixture_.registry, "swap", [&](const auto&, const auto&) {
        retired.push_back(std::move(segment->partitions));
        segment->partitions = {format_test::segmentFromJson(R"json({"format": "other"})json", "other")};
        return format_test::formatted("swapped");
    });
    const Context context{{"page", 2}, {"options", Context{{"c", true}}}};
    EXPECT_EQ(format(*segment, context).result.output, "?swapped&page=2&c=true");
    EXPECT_EQ(format(*segment, context).result.output, "?other");
}

}  // namespace
}  // namespace tarvo::resolvers

// Tests resolveSegmentParse and evaluateParseExpressions on single segments.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/resolvers/parse_fixtures.h"
#include "functors/input_value.h"
#include "resolvers/segment_parsing.h"

namespace tarvo::resolvers {
namespace {

using parse_test::has;
using parse_test::textAt;
using parse_test::valueAt;

using SegmentPtr = std::shared_ptr<TarvoSegment>;

// Builds a named segment on the heap, since partitions are held as lists of shared pointers; a
// nullopt pattern gives a patternless segment, which only runs its parse entries.
SegmentPtr segment(const std::string& name, std::optional<std::string> pattern) {
    auto made = std::make_shared<TarvoSegment>();
    made->name = name;
    made->pattern = std::move(pattern);
    return made;
}

// A target reading capture group `group`; the tests show "int" and "bool" converting the text, and
// isArray collecting the values of repeated partition matches into one list.
Target groupTarget(int group, const std::string& type = "string", bool isArray = false) {
    Target target;
    target.group = group;
    target.type = type;
    target.is_array = isArray;
    return target;
}

// A target reading a named variable; only "value", the whole matched text, is shown to be filled,
// and any other name leaves the target unset.
Target variableTarget(const std::string& variable) {
    Target target;
    target.variable = variable;
    return target;
}

// A parse entry holding expressions such as "$uppercase({value}) -> task", where the name after
// the arrow is the output that receives the result.
Context expressionEntry(std::vector<std::string> expressions) {
    return Context{{"expressions", std::move(expressions)}};
}

// A parse entry with targets only; each value names an output ("value") or a group number.
Context targetsEntry(Context targets) { return Context{{"targets", std::move(targets)}}; }

// The dictionary form of groupTarget used inside parse-entry targets; "is_array" is written only
// when true, so a missing key means a single value.
Context groupSpec(int group, const std::string& type = "string", bool isArray = false) {
    Context spec{{"group", group}, {"type", type}};
    if (isArray) spec["is_array"] = true;
    return spec;
}

// Splits partition texts at ';' so that tests can tell it from the '&' fallback.
class SemicolonSegmenter : public ISegmenter {
public:
    // Any path matches, so this segmenter never rejects a text.
    std::string pathPattern() const override { return ".*"; }
    // The root is ignored; "a=1;b=2" gives the parts "a=1" and "b=2".
    std::vector<std::string> splitPath(const std::string&, const std::string& path) const override {
        return core::splitString(path, ';');
    }
    std::string joinSegments(const std::string&, const std::vector<std::string>& segments) const override {
        return core::joinStrings(segments, ";");
    }
    // Accepts every root.
    bool matchesRoot(const std::string&, const std::string&) const override { return true; }
};

// Records what it was called with; every requested output receives the first
// input, flagged ambiguous.
class ProbeFunctor : public IFunctor {
public:
    // Stores the context in `seen` so tests can check what a functor receives; each requested
    // output gets the first input as text with the ambiguous flag set, or "" when there are no
    // inputs.
    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override {
        seen = context;
        ParseResult result{true, "Success", {}};
        const std::string first = inputs.empty() ? "" : functors::inputValueToString(inputs[0]);
        for (const auto& output : outputs) result.outputs[output.name] = ResolvedValue{first, true};
        return result;
    }
    // Not used by these tests; returns a default FormatResult.
    FormatResult format(const std::vector<InputValue>&, const FunctorContext&) override { return {}; }

    // The context of the most recent parse call, overwritten on every call.
    FunctorContext seen;
};

class SegmentParsingTest : public ::testing::Test {
protected:
    // The engine takes the registry, so registry_ must be declared before engine_, because members
    // are built in declaration order.
    SegmentParsingTest()
        : registry_("segment-parsing-test"),
          engine_(registry_, TarvoParseOptions(), "segment-parsing-test", ""),
          schema_(std::make_shared<TarvoSchema>()),
          probe_(std::make_shared<ProbeFunctor>()) {
        TarvoFunctorInfo info;
        info.uid = "test.probe";
        info.name = "probe";
        info.module = "test";
        // The factory hands out the fixture's own probe every time, so tests read `seen` on the
        // same object the engine called.
        registry_.registerFunctor(info, [probe = probe_]() -> std::shared_ptr<IFunctor> { return probe; });
        ExternalResource semicolon;
        semicolon.uid = "test.Semicolon";
        semicolon.name = "Semicolon";
        semicolon.module = "test";
        // Registered under "test.Semicolon", the uid that partition_segmenter names later on.
        registry_.registerSegmenter(semicolon, [] { return std::make_shared<SemicolonSegmenter>(); });
    }

    SegmentParseResult parse(const TarvoSegment& target, const std::string& text,
                             const Context& context = {}) {
        // Every parse uses "/parent" as the parent path; the functor tests check that this path
        // reaches FunctorContext::parent.
        return resolveSegmentParse(engine_, target, text, "/parent", context, schema_);
    }

    // A segment whose group 1 is cut into parts for the given partitions.
    static SegmentPtr partitioned(const std::string& pattern, std::vector<SegmentPtr> partitions) {
        // HAS_PARTITIONS is needed for group 1 to be split; the test at 695 shows that clearing
        // the flag leaves the partitions untried.
        auto made = segment("query", pattern);
        made->flags = SegmentFlags::HAS_PARTITIONS;
        made->partitions = std::move(partitions);
        return made;
    }

    // Declared before engine_, which is constructed from it.
    core::Registry registry_;
    GenericResolver::Impl engine_;
    SchemaPtr schema_;
    std::shared_ptr<ProbeFunctor> probe_;
};

// One row of the case-rule table: the schema setting, the pattern, the text and the message
// expected.
struct CaseRule {
    bool caseSensitive;
    std::string pattern;
    std::string text;
    std::string message;  // "Success" or the mismatch message
};

// A "(?i)" prefix overrides a case-sensitive schema, and a case-insensitive schema lets "abc"
// match "ABC"; "ab" and "b" fail against "abc" because the whole text must match.
TEST_F(SegmentParsingTest, PatternsMatchWholeTextsWithTheSchemasCaseRule) {
    const CaseRule cases[] = {
        {true, "(?i)abc", "ABC", "Success"},
        {true, "abc", "ABC", "Pattern mismatch: ABC vs abc"},
        {false, "abc", "ABC", "Success"},
        {false, "(?i)v(\\d+)", "x", "Pattern mismatch: x vs (?i)v(\\d+)"},
        {false, "ab", "abc", "Pattern mismatch: abc vs ab"},
        {false, "b", "abc", "Pattern mismatch: abc vs b"},
    };
    // schema_ is shared by all rows, so each row sets case_sensitive again before it parses.
    for (const auto& rule : cases) {
        SCOPED_TRACE(rule.pattern + " on " + rule.text);
        schema_->config.case_sensitive = rule.caseSensitive;
        auto candidate = segment("s", rule.pattern);
        // On a match this target holds the entire input text, which the success branch compares.
        candidate->targets["whole"] = variableTarget("value");
        const SegmentParseResult result = parse(*candidate, rule.text);
        EXPECT_EQ(result.message, rule.message);
        if (rule.message == "Success") {
            EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
            EXPECT_EQ(textAt(result.context, "whole"), rule.text);
        } else {
            // A mismatch is an error and stores nothing at all.
            EXPECT_EQ(result.status, ResolverStatus::ERROR);
            EXPECT_TRUE(result.context.empty());
        }
    }
}

// "ab[" does not compile; the second attempt shows the regex error is reported again and not
// turned into a match.
TEST_F(SegmentParsingTest, BadPatternIsARegexErrorEveryTime) {
    auto candidate = segment("s", "ab[");
    for (int attempt = 0; attempt < 2; ++attempt) {
        const SegmentParseResult result = parse(*candidate, "ab");
        EXPECT_EQ(result.status, ResolverStatus::ERROR);
        // rfind with position 0 checks for a prefix, so any detail after "Regex error: " is
        // allowed.
        EXPECT_EQ(result.message.rfind("Regex error: ", 0), 0u) << result.message;
        EXPECT_TRUE(result.context.empty());
    }
}

TEST_F(SegmentParsingTest, TargetsStoreGroupsWithConversion) {
    // On "a-12abc" group 1 is "a", the optional group 2 takes no part and group 3 is "12abc".
    auto candidate = segment("shot", "(a)(b)?-(\\w+)");
    candidate->targets = {
        {"first", groupTarget(1)},
        {"info.first", groupTarget(1)},
        {"missing_group", groupTarget(2)},
        {"out_of_range", groupTarget(9)},
        {"negative", groupTarget(-1)},
        {"whole", variableTarget("value")},
        {"other_variable", variableTarget("other")},
        {"number", groupTarget(3, "int")},
        {"not_int_type", groupTarget(3, "Int")},
        {"flag", groupTarget(1, "bool")},
    };
    // A group chosen by name rather than number; it ends up absent from the context.
    Target named;
    named.group = std::string("name");
    candidate->targets["named"] = named;

    const SegmentParseResult result = parse(*candidate, "a-12abc");
    ASSERT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "first"), "a");
    EXPECT_EQ(textAt(result.context, "info.first"), "a");
    EXPECT_EQ(textAt(result.context, "whole"), "a-12abc");
    // "12abc" converts to 12, so the int conversion takes the leading digits; "Int" is not a
    // recognised type, so that value stays as text, and "a" converts to false.
    EXPECT_EQ(valueAt<int>(result.context, "number"), 12);
    EXPECT_EQ(textAt(result.context, "not_int_type"), "12abc");
    EXPECT_FALSE(valueAt<bool>(result.context, "flag"));
    // These are left out: an unmatched group, group 9 past the pattern's three, a negative group,
    // a variable other than "value", and the named group.
    for (const char* absent : {"missing_group", "out_of_range", "negative", "other_variable", "named"}) {
        EXPECT_FALSE(has(result.context, absent)) << absent;
    }

    // A value that does not convert is left out, and the segment still matches.
    const SegmentParseResult unconverted = parse(*candidate, "a-abc");
    // "abc" has no leading digits, so "number" is dropped while the match itself succeeds.
    ASSERT_EQ(unconverted.status, ResolverStatus::SUCCESS);
    EXPECT_FALSE(has(unconverted.context, "number"));
    EXPECT_EQ(textAt(unconverted.context, "first"), "a");
}

// A parse output with a target's name replaces that target's value, so "comp" becomes "COMP"; with
// an unknown functor the entry fails, the status stays SUCCESS and the group value "comp" remains.
TEST_F(SegmentParsingTest, ParseOutputsReplaceTargetsAndFailingEntriesLeaveTargets) {
    auto candidate = segment("task", "(\\w+)");
    candidate->targets["task"] = groupTarget(1);
    candidate->parse = {expressionEntry({"$uppercase({value}) -> task"})};
    EXPECT_EQ(textAt(parse(*candidate, "comp").context, "task"), "COMP");

    candidate->parse = {expressionEntry({"$nosuch({value}) -> task"})};
    const SegmentParseResult failed = parse(*candidate, "comp");
    EXPECT_EQ(failed.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(failed.context, "task"), "comp");
}

TEST_F(SegmentParsingTest, SegmentWithoutPatternOnlyRunsItsParseEntries) {
    // With no pattern the segment's targets are ignored, so "ignored" is never set.
    auto candidate = segment("free", std::nullopt);
    candidate->targets["ignored"] = variableTarget("value");
    EXPECT_TRUE(parse(*candidate, "anything").context.empty());

    // "n" reads "value" and receives the text; "g" asks for group 1, which does not exist without
    // a match, so the context holds one key.
    candidate->parse = {targetsEntry({{"n", std::string("value")}, {"g", 1}})};
    const SegmentParseResult result = parse(*candidate, "anything");
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(result.message, "Success");
    EXPECT_EQ(result.context.size(), 1u);
    EXPECT_EQ(textAt(result.context, "n"), "anything");
}

// "page.*" has no capturing group, so no text is split into partitions.
TEST_F(SegmentParsingTest, PartitionsNeedTheFlagAGroupAndAnyParts) {
    auto any = segment("any", "(.*)");
    any->targets["seen"] = groupTarget(1);
    auto noGroup = partitioned("page.*", {any});
    EXPECT_TRUE(parse(*noGroup, "pagea=1").context.empty());

    auto unflagged = partitioned("page(.*)", {any});
    unflagged->flags = SegmentFlags::NONE;
    EXPECT_TRUE(parse(*unflagged, "pagea=1").context.empty());

    // An empty source gives no parts, so not even ".*" is tried.
    auto empty = partitioned("page(.*)", {any});
    // Group 1 captures "" from "page", and an empty source yields no parts.
    const SegmentParseResult result = parse(*empty, "page");
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_TRUE(result.context.empty());
}

TEST_F(SegmentParsingTest, PartitionsStoreEveryPartThroughGroupReferences) {
    // "{group[1]}" in a target key expands to the part's group 1, so "a=1" stores "params.a";
    // group 1 of the query, "a=1&b=&c=3", is split at '&' by default.
    auto pair = segment("pair", "(\\w+)=(\\w*)");
    pair->parse = {targetsEntry({{"params.{group[1]}", groupSpec(2)}})};
    pair->targets["own.{group[1]}"] = groupTarget(2);
    auto query = partitioned("page(.*)", {pair});

    const SegmentParseResult result = parse(*query, "pagea=1&b=&c=3");
    ASSERT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "params.a"), "1");
    EXPECT_EQ(textAt(result.context, "params.b"), "");  // parse-entry targets keep empty values
    EXPECT_EQ(textAt(result.context, "params.c"), "3");
    // The partition's own targets store non-empty values only.
    EXPECT_EQ(textAt(result.context, "own.a"), "1");
    // The part "b=" has an empty group 2, so the segment's own target skips it while the
    // parse-entry target stores "".
    EXPECT_FALSE(has(result.context, "own.b"));
}

TEST_F(SegmentParsingTest, PartitionTargetsConvertAndCollectLists) {
    // "version" converts to int, "tags" gathers every tag part in order, and "frames" collects
    // through a parse-entry spec, dropping "x" because it fails the int conversion.
    auto version = segment("version", "v=(\\d+)");
    version->targets["version"] = groupTarget(1, "int");
    auto tag = segment("tag", "tag=(\\w+)");
    tag->targets["tags"] = groupTarget(1, "string", true);
    auto frame = segment("frame", "f=(\\w+)");
    frame->parse = {targetsEntry({{"frames", groupSpec(1, "int", true)}})};
    auto query = partitioned("\\?(.*)", {version, tag, frame});

    const SegmentParseResult result = parse(*query, "?tag=hero&v=12&tag=final&f=1&f=x&f=3");
    EXPECT_EQ(valueAt<int>(result.context, "version"), 12);
    const auto tags = valueAt<std::vector<std::any>>(result.context, "tags");
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(std::any_cast<std::string>(tags[0]), "hero");
    EXPECT_EQ(std::any_cast<std::string>(tags[1]), "final");
    const auto frames = valueAt<std::vector<std::any>>(result.context, "frames");
    ASSERT_EQ(frames.size(), 2u);  // "x" is no int
    EXPECT_EQ(std::any_cast<int>(frames[0]), 1);
    EXPECT_EQ(std::any_cast<int>(frames[1]), 3);
}

TEST_F(SegmentParsingTest, FallbackPartitionsOnlySeeWhatNoOtherPartitionTook) {
    // FALLBACK means this partition sees only parts that no other partition matched, whatever its
    // place in the list.
    auto fallback = segment("rest", "(\\w+)=(\\w*)");
    fallback->flags = SegmentFlags::FALLBACK;
    fallback->parse = {targetsEntry({{"rest.{group[1]}", groupSpec(2)}})};
    auto first = segment("first", "(v)=(\\d+)");
    first->targets["first"] = groupTarget(2);
    auto second = segment("second", "(v)=(\\w+)");
    second->targets["second"] = groupTarget(2);
    // A patternless partition stores nothing here.
    auto patternless = segment("patternless", std::nullopt);
    // Listed first: the fallback is only consulted after every other partition.
    auto query = partitioned("\\?(.*)", {fallback, patternless, first, second});

    // "v=1" fills "first", "second" ends as "x", and only "k=2" reaches the fallback, so "rest.v"
    // never appears.
    const SegmentParseResult result = parse(*query, "?v=1&v=x&k=2");
    EXPECT_EQ(textAt(result.context, "first"), "1");
    EXPECT_EQ(textAt(result.context, "second"), "x");
    EXPECT_EQ(textAt(result.context, "rest.k"), "2");
    EXPECT_FALSE(has(result.context, "rest.v"));
}

TEST_F(SegmentParsingTest, PartitionsAreCaseSensitiveUnlessPrefixed) {
    // Partition patterns keep their case even though the schema says insensitive; only their own
    // "(?i)" prefix lets "k=" match "K=1".
    schema_->config.case_sensitive = false;  // not consulted for partitions
    auto plain = segment("plain", "k=(\\w+)");
    plain->targets["plain"] = groupTarget(1);
    auto query = partitioned("\\?(.*)", {plain});
    EXPECT_FALSE(has(parse(*query, "?K=1").context, "plain"));
    plain->pattern = "(?i)k=(\\w+)";
    EXPECT_EQ(textAt(parse(*query, "?K=1").context, "plain"), "1");
}

TEST_F(SegmentParsingTest, APartitionThatThrowsCountsAsNoMatch) {
    // The key "x{group[99999999999]}" throws while it expands, after "before" has been stored, and
    // "before" is kept.
    auto huge = segment("huge", "(\\w+)=(\\w+)");
    huge->parse = {targetsEntry({{"before", groupSpec(1)}, {"x{group[99999999999]}", groupSpec(2)}})};
    // "(" does not compile; both this partition and "huge" count as no match, so "a=1" goes to the
    // fallback.
    auto bad = segment("bad", "(");
    auto fallback = segment("rest", "(\\w+)=(\\w+)");
    fallback->flags = SegmentFlags::FALLBACK;
    fallback->targets["rest"] = groupTarget(2);
    auto query = partitioned("\\?(.*)", {bad, huge, fallback});

    const SegmentParseResult result = parse(*query, "?a=1");
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "rest"), "1");
    EXPECT_EQ(textAt(result.context, "before"), "a");  // stored before the failure
}

TEST_F(SegmentParsingTest, PartitionSegmenterCutsTheParts) {
    auto pair = segment("pair", "(\\w+)=(\\w*)");
    pair->parse = {targetsEntry({{"{group[1]}", groupSpec(2)}})};
    auto query = partitioned("\\?(.*)", {pair});
    // Naming a registered segmenter makes it cut the parts, so ';' separates them instead of '&'.
    query->partition_segmenter = "test.Semicolon";
    const SegmentParseResult semicolon = parse(*query, "?a=1;b=2");
    EXPECT_EQ(textAt(semicolon.context, "a"), "1");
    EXPECT_EQ(textAt(semicolon.context, "b"), "2");

    // An unknown segmenter leaves the parts to the '&' split.
    query->partition_segmenter = "test.Unknown";
    const SegmentParseResult ampersand = parse(*query, "?a=1&b=2");
    EXPECT_EQ(textAt(ampersand.context, "a"), "1");
    EXPECT_EQ(textAt(ampersand.context, "b"), "2");
}

// Splits as SemicolonSegmenter does after running `hook`, as a segmenter
// written in Python runs code of its own.
class HookedSegmenter : public SemicolonSegmenter {
public:
    // Runs `hook` before each split, so a test can change the segment while the split is in
    // progress.
    explicit HookedSegmenter(std::function<void()> hook) : hook_(std::move(hook)) {}
    std::vector<std::string> splitPath(const std::string& root, const std::string& path) const override {
        hook_();
        return SemicolonSegmenter::splitPath(root, path);
    }

private:
    std::function<void()> hook_;
};

// A partition segmenter may give the segment new partitions (from Python, say).
// Such an edit keeps the list it replaces until the operation ends, as the
// bindings' setters do, and the parts go to the partitions the segment had
// when they were split.
TEST_F(SegmentParsingTest, PartitionsReplacedWhileSplittingStillTakeTheParts) {
    // The hook swaps the partitions for "other" while the split runs; the parts still go to
    // "pair", so "a" and "b" are stored and "other" is not.
    auto pair = segment("pair", "(\\w+)=(\\w*)");
    pair->parse = {targetsEntry({{"{group[1]}", groupSpec(2)}})};
    auto query = partitioned("\\?(.*)", {pair});
    std::vector<SegmentList> retired;
    ExternalResource hooked;
    hooked.uid = "test.Hooked";
    hooked.name = "Hooked";
    hooked.module = "test";
    registry_.registerSegmenter(hooked, [&] {
        return std::make_shared<HookedSegmenter>([&] {
            auto other = segment("other", "(\\w+)=(\\w*)");
            other->targets["other"] = groupTarget(2);
            // Moving the old list into `retired` keeps those partitions alive until the operation
            // ends, as the bindings' setters do.
            retired.push_back(std::move(query->partitions));
            query->partitions = {other};
        });
    });
    query->partition_segmenter = "test.Hooked";

    const SegmentParseResult result = parse(*query, "?a=1;b=2");
    EXPECT_EQ(textAt(result.context, "a"), "1");
    EXPECT_EQ(textAt(result.context, "b"), "2");
    EXPECT_FALSE(has(result.context, "other"));
}

// Calls evaluateParseExpressions directly, with a regex match or with nullptr for a text that has
// no groups.
class ParseExpressionsTest : public SegmentParsingTest {
protected:
    ParseResult evaluate(const TarvoSegment& target, const std::string& text,
                         const core::RegexMatch* match, const Context& context = {}) {
        // A nullptr match leaves only "value" to read; the group outputs and group targets are
        // then absent.
        return evaluateParseExpressions(engine_, target, text, "/parent", context, schema_, match);
    }

    static std::string outputText(const ParseResult& result, const std::string& name) {
        // at() throws if the output is missing and any_cast throws if it is not a string, so both
        // failures show up in the test.
        return std::any_cast<std::string>(result.outputs.at(name).value);
    }

    // SetUp matches this with "(\\w+)_(\\d+)": group 1 is "shot" and group 2 is "010".
    const std::string text_ = "shot_010";
    core::RegexEngine patterns_;
    core::RegexMatch match_;

    void SetUp() override {
        // An ASSERT in SetUp stops the test before any case runs on a missing match.
        ASSERT_TRUE(patterns_.match("(\\w+)_(\\d+)", text_, core::kRegexCaseSensitive, &match_));
    }
};

// Besides the functor's output "name", there are the defaults "value", "0", "1" and "2": five in
// all.
TEST_F(ParseExpressionsTest, EvaluatedOutputsGainTheTextAndGroups) {
    auto candidate = segment("shot", "(\\w+)_(\\d+)");
    candidate->parse = {expressionEntry({"$probe({group[1]}) -> name"})};
    const ParseResult result = evaluate(*candidate, text_, &match_);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.outputs.size(), 5u);
    EXPECT_EQ(outputText(result, "name"), "shot");
    EXPECT_EQ(outputText(result, "value"), "shot_010");
    EXPECT_EQ(outputText(result, "0"), "shot_010");
    EXPECT_EQ(outputText(result, "1"), "shot");
    EXPECT_EQ(outputText(result, "2"), "010");
}

// Entry targets narrow the outputs to their own names; "missing" names no output and group 7 does
// not exist, so four remain, and a reused output keeps its ambiguous flag.
TEST_F(ParseExpressionsTest, EntryTargetsSelectOutputsAndGroups) {
    auto candidate = segment("shot", "(\\w+)_(\\d+)");
    Context entry = expressionEntry({"$probe({group[1]}) -> name"});
    entry["targets"] = Context{{"name", std::string("1")},
                               {"probed", std::string("name")},
                               {"version", 2},
                               {"nested", Context{{"group", 0}}},
                               {"missing", std::string("nosuch")},
                               {"far", 7}};
    candidate->parse = {entry};
    const ParseResult result = evaluate(*candidate, text_, &match_);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(result.outputs.size(), 4u);
    EXPECT_EQ(outputText(result, "name"), "shot");
    EXPECT_FALSE(result.outputs.at("name").is_ambiguous);
    EXPECT_EQ(outputText(result, "probed"), "shot");
    EXPECT_TRUE(result.outputs.at("probed").is_ambiguous);  // copied with its flag
    EXPECT_EQ(outputText(result, "version"), "010");
    EXPECT_EQ(outputText(result, "nested"), "shot_010");
}

// Targets naming the text and groups by the names of the default outputs: only
// "value" and the group numbers as written in decimal, and an output of the
// evaluation's own under such a name comes first.
TEST_F(ParseExpressionsTest, EntryTargetsReadTheDefaultOutputsByTheirExactNames) {
    auto candidate = segment("shot", "(\\w+)_(\\d+)");
    Context entry = expressionEntry({"$probe({group[2]}) -> 1"});
    entry["targets"] = Context{{"text", std::string("value")}, {"whole", std::string("0")},
                               {"own", std::string("1")},      {"second", std::string("2")},
                               {"padded", std::string("02")},  {"signed", std::string("+2")},
                               {"beyond", std::string("3")},   {"huge", std::string("99999999999999999999")}};
    candidate->parse = {entry};
    const ParseResult result = evaluate(*candidate, text_, &match_);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.outputs.size(), 4u);
    EXPECT_EQ(outputText(result, "text"), "shot_010");
    EXPECT_EQ(outputText(result, "whole"), "shot_010");
    EXPECT_EQ(outputText(result, "own"), "010");  // the functor's output "1", not group 1
    EXPECT_TRUE(result.outputs.at("own").is_ambiguous);
    EXPECT_EQ(outputText(result, "second"), "010");

    // Without a match "0" does not exist, so "whole" is absent while "value" still fills "text".
    const ParseResult withoutMatch = evaluate(*candidate, text_, nullptr);
    EXPECT_EQ(withoutMatch.outputs.count("whole"), 0u);
    EXPECT_EQ(outputText(withoutMatch, "text"), "shot_010");
}

// Without a match the empty list, the unknown functor and the group-only entry all give nothing,
// so the last entry answers with "x"; "other" names no output and is dropped.
TEST_F(ParseExpressionsTest, EntriesAreTriedInOrderUntilOneAnswers) {
    auto candidate = segment("shot", "(\\w+)_(\\d+)");
    Context emptyList = expressionEntry({});
    emptyList["targets"] = Context{{"skipped", std::string("value")}};
    candidate->parse = {emptyList,
                        expressionEntry({"$nosuch({value}) -> x"}),
                        targetsEntry({{"n", 1}}),  // no match: nothing, skipped
                        targetsEntry({{"x", std::string("value")}, {"y", std::string("other")}})};
    const ParseResult withoutMatch = evaluate(*candidate, text_, nullptr);
    ASSERT_TRUE(withoutMatch.success);
    EXPECT_EQ(withoutMatch.outputs.size(), 1u);
    EXPECT_EQ(outputText(withoutMatch, "x"), "shot_010");

    // With a match the group entry answers first.
    const ParseResult withMatch = evaluate(*candidate, text_, &match_);
    EXPECT_EQ(outputText(withMatch, "n"), "shot");
    EXPECT_EQ(withMatch.outputs.size(), 1u);
}

// Every entry gives nothing: an empty list, a group without a match, and an entry holding neither
// expressions nor targets.
TEST_F(ParseExpressionsTest, NothingAnsweringIsReportedAsFailure) {
    auto candidate = segment("shot", std::nullopt);
    Context emptyList = expressionEntry({});
    emptyList["targets"] = Context{{"x", std::string("value")}};
    candidate->parse = {emptyList, targetsEntry({{"n", 1}}), Context{{"when", std::any()}}};
    const ParseResult result = evaluate(*candidate, text_, nullptr);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "No parse expressions matched");
    EXPECT_TRUE(result.outputs.empty());
}

// The caller's "value" and "group[1]" are replaced by the segment's own, while keys such as
// "project" pass through to the functor.
TEST_F(ParseExpressionsTest, FunctorsSeeTheSegmentsOwnValues) {
    auto candidate = segment("shot", "(\\w+)_(\\d+)");
    candidate->parse = {expressionEntry({"$probe({group[1]}) -> name"})};
    const Context caller{{"value", std::string("stale")},
                         {"group[1]", std::string("stale")},
                         {"project", std::string("alpha")}};
    const ParseResult result = evaluate(*candidate, text_, &match_, caller);
    EXPECT_EQ(outputText(result, "name"), "shot");
    const Context& seen = probe_->seen.context;
    EXPECT_EQ(textAt(seen, "value"), "shot_010");
    EXPECT_EQ(textAt(seen, "group[0]"), "shot_010");
    EXPECT_EQ(textAt(seen, "group[2]"), "010");
    EXPECT_EQ(textAt(seen, "project"), "alpha");
    EXPECT_EQ(probe_->seen.parent, "/parent");
    EXPECT_EQ(probe_->seen.segment, "shot");
}

// The alias "p" resolves through the schema; two runs with the same list and alias table share one
// compiled graph.
TEST_F(ParseExpressionsTest, GraphsAreCompiledOncePerListAndAliasTable) {
    auto candidate = segment("shot", "(\\w+)_(\\d+)");
    candidate->parse = {expressionEntry({"$p({group[1]}) -> name"})};
    schema_->info.functor_aliases = {{"p", "test.probe"}};
    EXPECT_EQ(outputText(evaluate(*candidate, text_, &match_), "name"), "shot");
    EXPECT_EQ(outputText(evaluate(*candidate, text_, &match_), "name"), "shot");
    EXPECT_EQ(engine_.compiledGraphCount(), 1u);

    // A different alias table maps "p" to the uppercase functor, so the same list compiles to a
    // second graph.
    auto other = std::make_shared<TarvoSchema>();
    other->info.functor_aliases = {{"p", "tarvo.impl.functors.case_conversion.ConvertUpperCaseFunctor"}};
    const ParseResult upper =
        evaluateParseExpressions(engine_, *candidate, text_, "/parent", {}, other, &match_);
    EXPECT_EQ(outputText(upper, "name"), "SHOT");
    EXPECT_EQ(engine_.compiledGraphCount(), 2u);
}

// Records are edited in place from Python: a list changed where it lies, or
// replaced by one the allocator may put at the same address, is compiled anew.
TEST_F(ParseExpressionsTest, EditedExpressionListsAreCompiledAnew) {
    // The expression list is first edited where it lies, through a reference, and then replaced by
    // new vectors that alternate groups; each run must reflect the current text.
    auto candidate = segment("shot", "(\\w+)_(\\d+)");
    candidate->parse = {expressionEntry({"$probe({group[1]}) -> name"})};
    EXPECT_EQ(outputText(evaluate(*candidate, text_, &match_), "name"), "shot");

    auto& listed = std::any_cast<std::vector<std::string>&>(candidate->parse[0]["expressions"]);
    listed[0] = "$probe({group[2]}) -> name";
    EXPECT_EQ(outputText(evaluate(*candidate, text_, &match_), "name"), "010");

    for (int round = 0; round < 4; ++round) {
        const std::string group = round % 2 == 0 ? "1" : "2";
        candidate->parse[0]["expressions"] =
            std::vector<std::string>{"$probe({group[" + group + "]}) -> name"};
        EXPECT_EQ(outputText(evaluate(*candidate, text_, &match_), "name"), round % 2 == 0 ? "shot" : "010")
            << "round " << round;
    }
}

}  // namespace
}  // namespace tarvo::resolvers

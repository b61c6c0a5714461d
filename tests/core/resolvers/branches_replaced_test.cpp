// Tests the walks over a segment's branches when a functor called from one
// branch gives the segment new branches: each walk goes on with the branches it
// started with, to their end. Under the sanitizer build a walk that steps past
// the end of the map it started with is reported. Also tests entriesOf, which
// those walks take the branches with.
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "format_fixtures.h"
#include "resolvers/format_walk.h"
#include "resolvers/map_entries.h"
#include "resolvers/parse_walk.h"

namespace tarvo::resolvers {
namespace {

using Branches = decltype(TarvoSegment::branches);

// Notes the segment it is called for, and makes the edit waiting for it on its
// first call. It formats as the segment's name, unless told to fail, and parses
// to it.
class Swapping : public IFunctor {
public:
    ParseResult parse(const std::vector<InputValue>&, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override {
        called(context);
        ParseResult result;
        result.success = true;
        for (const FunctorOutput& output : outputs) result.outputs[output.name] = ResolvedValue{context.segment, false};
        return result;
    }

    FormatResult format(const std::vector<InputValue>&, const FunctorContext& context) override {
        called(context);
        if (formatsFail) return {};
        return format_test::formatted(context.segment);
    }

    std::vector<std::string> calls;
    std::function<void()> edit;
    bool formatsFail = false;

private:
    void called(const FunctorContext& context) {
        calls.push_back(context.segment);
        if (edit) std::exchange(edit, nullptr)();
    }
};

// A segment that runs the functor whichever way it is walked; prepopulation
// fills the key named after it.
std::string callingObject(const std::string& name) {
    return R"json({"pattern": "(v)", "format": "$swap()", "format_update_keys": ["full", ")json" + name +
           R"json("], "parse": {"expressions": ["$swap({value}) -> got"], "targets": {")json" + name +
           R"json(": "got"}}})json";
}

// A switch segment "s" whose branches a and b hold one such segment each, x and y.
std::string switchPaths(const std::string& flags = "") {
    return R"json({"s": {)json" + flags + R"json("pattern": "([a-z]+)", "format": "{kind}", "switch": [
        {"value": "a", "paths": {"x": )json" + callingObject("x") + R"json(}},
        {"value": "b", "paths": {"y": )json" + callingObject("y") + R"json(}}]}})json";
}

VariableMap textsOf(const Context& context) {
    VariableMap texts;
    for (const auto& [key, value] : context) texts[key] = std::any_cast<std::string>(value);
    return texts;
}

// What the functor's first call gives "s" instead of the branches it has.
struct Replacement {
    const char* name;
    std::function<Branches(const Branches&)> make;
};

const std::vector<Replacement> kReplacements{
    {"emptied", [](const Branches&) { return Branches{}; }},
    // A branch the walk would note, under a key after the others.
    {"one other branch",
     [](const Branches&) { return Branches{{"z", {format_test::segmentFromJson(callingObject("z"), "z")}}}; }},
    {"the same branches again", [](const Branches& old) { return old; }},
};

class BranchesReplacedTest : public ::testing::Test {
protected:
    BranchesReplacedTest() : fixture_("branches-replaced"), swap_(std::make_shared<Swapping>()) {
        TarvoFunctorInfo info;
        info.uid = "test.swap";
        info.name = "swap";
        info.module = "test";
        fixture_.registry.registerFunctor(info, [swap = swap_] { return swap; });
    }

    // A schema of switchPaths(flags) whose "s" the functor's first call edits as
    // a Python setter does: the map replaced is kept on its own until the test
    // ends, so a walk that reads past its end reads past what was allocated.
    SchemaPtr schemaEditedBy(const Replacement& replacement, const std::string& flags = "") {
        SchemaPtr schema = format_test::makeSchema("/r", format_test::kFilesystem, switchPaths(flags));
        swap_->calls.clear();
        swap_->edit = [this, &replacement, switching = schema->root_segments.front()] {
            Branches fresh = replacement.make(switching->branches);
            kept_.push_back(std::make_unique<Branches>(std::move(switching->branches)));
            switching->branches = std::move(fresh);
        };
        return schema;
    }

    // Every branch the walk started with was walked, and the edit was made.
    void expectBothBranchesWalked() {
        EXPECT_FALSE(swap_->edit) << "the walk never reached the edit";
        EXPECT_EQ(swap_->calls, (std::vector<std::string>{"x", "y"}));
    }

    format_test::EngineFixture fixture_;
    std::shared_ptr<Swapping> swap_;
    std::vector<std::unique_ptr<Branches>> kept_;
};

TEST_F(BranchesReplacedTest, FormattingEverySwitchBranch) {
    for (const Replacement& replacement : kReplacements) {
        SCOPED_TRACE(replacement.name);
        const SchemaPtr schema = schemaEditedBy(replacement);
        const TarvoPathResolve result =
            formatFromRoot(fixture_.engine, schema, format_test::texts({{"kind", "c"}}), std::nullopt,
                           WalkMode::ordinary(fixture_.engine.options()));
        EXPECT_EQ(format_test::pathsOf(result.matches), (std::vector<std::string>{"/r/c/x", "/r/c/y"}));
        expectBothBranchesWalked();
    }
}

TEST_F(BranchesReplacedTest, FormattingTheBranchesOfADeprecatedSegmentStandingAside) {
    // Neither branch formats, so the walk goes through all of them.
    swap_->formatsFail = true;
    for (const Replacement& replacement : kReplacements) {
        SCOPED_TRACE(replacement.name);
        const SchemaPtr schema = schemaEditedBy(replacement, R"json("deprecated": true, )json");
        const TarvoPathResolve result =
            formatFromRoot(fixture_.engine, schema, format_test::texts({{"kind", "c"}}), std::nullopt,
                           WalkMode::ordinary(fixture_.engine.options()));
        EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
        EXPECT_EQ(result.resolved_path, "/r");
        expectBothBranchesWalked();
    }
}

TEST_F(BranchesReplacedTest, PrepopulatingFromEveryBranch) {
    for (const Replacement& replacement : kReplacements) {
        SCOPED_TRACE(replacement.name);
        const SchemaPtr schema = schemaEditedBy(replacement);
        Context context = format_test::texts({{"full", "v"}});
        prepopulateContext(fixture_.engine, schema->root_segments, context, schema);
        EXPECT_EQ(textsOf(context), (VariableMap{{"full", "v"}, {"x", "x"}, {"y", "y"}}));
        expectBothBranchesWalked();
    }
}

TEST_F(BranchesReplacedTest, ParsingThroughEverySwitchBranch) {
    // Below x and y the location has one segment more than either takes, so
    // both attempts fail and the walk goes through all the branches.
    for (const Replacement& replacement : kReplacements) {
        SCOPED_TRACE(replacement.name);
        const SchemaPtr schema = schemaEditedBy(replacement);
        Context context;
        const TarvoContextResolve result = parseFromRoot(fixture_.engine, schema, {"c", "v", "w"}, context,
                                                         WalkMode::ordinary(fixture_.engine.options()));
        EXPECT_EQ(result.status, ResolverStatus::PARTIAL);
        expectBothBranchesWalked();
    }
}

// Sizes around the number of entries held without allocating.
TEST(MapEntriesTest, TheEntriesTakenOutliveTheFieldsEdit) {
    for (const int size : {0, 1, 8, 9, 20}) {
        SCOPED_TRACE(size);
        std::map<std::string, int> field;
        for (int number = 0; number < size; ++number) field.emplace("k" + std::to_string(100 + number), number);
        const auto entries = entriesOf(field);
        const auto kept = std::make_unique<std::map<std::string, int>>(std::move(field));
        field = {{"new", -1}};
        ASSERT_EQ(entries.size(), kept->size());
        auto node = kept->begin();
        for (const auto& entry : entries) {
            EXPECT_EQ(&entry, &*node);
            ++node;
        }
    }
}

}  // namespace
}  // namespace tarvo::resolvers

// Tests pathFromContext: candidates, endpoint filter, deprecated segments and prepopulation.
#include <gtest/gtest.h>

#include "tarvo/placeholder_value.h"
#include "tarvo/resolvers/generic_resolver.h"
#include "tarvo/utils.h"
#include "resolvers/format_walk.h"
#include "format_fixtures.h"

namespace tarvo::resolvers {
namespace {

using format_test::pathsOf;
using Names = std::vector<std::string>;

// Tests compare statuses with ==, so an ambiguous answer must carry exactly these two flags.
constexpr ResolverStatus kAmbiguous = ResolverStatus::SUCCESS | ResolverStatus::AMBIGUOUS;

// The version is an int; the layout schema writes 3 as "v003", as the round trip shows.
Context shotContext() {
    return Context{{"project", std::string("proj")},
                   {"sequence", std::string("sq1")},
                   {"shot", std::string("sh010")},
                   {"version", 3}};
}

class PathFromContextTest : public ::testing::Test {
protected:
    // Most tests use the default fixture; DeprecatedAnswersTest passes "deprecated". scope_ is the
    // only member, so the schema path is set before any test body builds a resolver.
    explicit PathFromContextTest(const std::string& fixture = "layout") : scope_(fixture) {}

    // Each resolver gets its own registry, so that schemas found for one test's
    // fixture never reach another's.
    GenericResolver resolver(const std::string& id, TarvoParseOptions options = {}, const std::string& schema = "") {
        // Example: id "first" gives the registry id "write-from-context-first".
        return GenericResolver(options, schema, "write-from-context-" + id);
    }

    format_test::SchemaPathScope scope_;
};

TEST_F(PathFromContextTest, LocationsRoundTripThroughContext) {
    GenericResolver r = resolver("round-trip");
    // Each const char* literal is copied into path as a std::string.
    for (const std::string path : {"/studio/proj/shots/sq1/sh010/v003", "/studio/proj/shots/sq2/sh020/v120",
                                   "/studio/proj/assets/chair"}) {
        const TarvoContextResolve read = r.contextFromPath(path, std::nullopt, Names{"write.layout"});
        ASSERT_EQ(read.status, ResolverStatus::SUCCESS) << path;
        // The context just read is written back unchanged. The three paths cover two shots and one
        // asset.
        const TarvoPathResolve written = r.pathFromContext(read.context, std::nullopt, Names{"write.layout"});
        EXPECT_EQ(written.status, ResolverStatus::SUCCESS) << path;
        EXPECT_EQ(written.resolved_path, path);
        EXPECT_EQ(written.schema_uid, "write.layout");
        // A single match and an empty missing_context mark a complete write; furthest_segment
        // stays unset when the walk succeeds.
        ASSERT_EQ(written.matches.size(), 1u);
        EXPECT_TRUE(written.missing_context.empty());
        EXPECT_FALSE(written.furthest_segment);
    }
}

// The root '/studio' ends at a separator: '/studio2/...' lies outside it and
// must not read as project '2'.
TEST_F(PathFromContextTest, ALocationThatOnlySharesTheRootsLettersIsNotUnderIt) {
    GenericResolver r = resolver("root-separator");
    const TarvoContextResolve read = r.contextFromPath("/studio2/assets/lamp", std::nullopt, Names{"write.layout"});
    // A location outside every root is an error, not a partial result, and the context stays
    // empty.
    EXPECT_EQ(read.status, ResolverStatus::ERROR);
    EXPECT_TRUE(read.context.empty());
    // schemaFromPath agrees: no schema claims the location.
    EXPECT_FALSE(r.schemaFromPath("/studio2/assets/lamp").has_value());
    EXPECT_EQ(r.contextFromPath("/studio/2/assets/lamp", std::nullopt, Names{"write.layout"}).status,
              ResolverStatus::SUCCESS);
}

TEST_F(PathFromContextTest, TheFirstCandidateThatSucceedsAnswers) {
    // Without a filter every schema is a candidate, longest root first; the
    // variants schema lacks its value, the layout schema answers.
    const TarvoPathResolve written = resolver("first").pathFromContext(shotContext(), std::nullopt, std::nullopt);
    EXPECT_EQ(written.status, ResolverStatus::SUCCESS);
    // Below, the resolver's third constructor argument, "write.variants", acts as the default
    // filter; that schema alone cannot finish with this context, so the answer is PARTIAL.
    EXPECT_EQ(written.resolved_path, "/studio/proj/shots/sq1/sh010/v003");
    // The default filter of the resolver applies when the operation gives none.
    EXPECT_EQ(resolver("default-filter", {}, "write.variants")
                  .pathFromContext(shotContext(), std::nullopt, std::nullopt)
                  .status,
              ResolverStatus::PARTIAL);
}

TEST_F(PathFromContextTest, MissingValuesGiveThePartialThatGotFurthest) {
    Context context = shotContext();
    // Without sequence, no schema can write a complete location.
    context.erase("sequence");
    const TarvoPathResolve written = resolver("missing").pathFromContext(context, std::nullopt, std::nullopt);
    EXPECT_EQ(written.status, ResolverStatus::PARTIAL);
    // Of "/variants", "/studio" and "/p" reached by the failed walks, the longest.
    EXPECT_EQ(written.resolved_path, "/variants");
    EXPECT_EQ(written.schema_uid, "write.variants");
    // A partial answer carries no matches; resolved_path and schema_uid describe the walk that got
    // furthest.
    EXPECT_TRUE(written.matches.empty());
}

TEST_F(PathFromContextTest, NoMatchingSchemaIsAnErrorWithTheCallersContext) {
    const TarvoPathResolve written =
        resolver("no-schema").pathFromContext(shotContext(), std::nullopt, Names{"no.such.schema"});
    // A filter that names no known schema gives ERROR and no path, while the returned context
    // still holds every value the caller gave.
    EXPECT_EQ(written.status, ResolverStatus::ERROR);
    EXPECT_FALSE(written.resolved_path);
    EXPECT_EQ(written.context.size(), shotContext().size());
    EXPECT_EQ(std::any_cast<std::string>(written.context.at("shot")), "sh010");
}

TEST_F(PathFromContextTest, EndpointRequestsKeepTheShallowerOrTheDeeperMatch) {
    GenericResolver r = resolver("endpoints");
    const Names layout{"write.layout"};
    // With the fourth argument false, the shallower of the two matches at the shot endpoint is
    // kept: the shot folder, not the version below it.
    TarvoPathResolve written = r.pathFromContext(shotContext(), Names{"shot"}, layout, false);
    EXPECT_EQ(written.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(written.resolved_path, "/studio/proj/shots/sq1/sh010");
    EXPECT_EQ(written.schema_endpoint, "shot");
    // schema_endpoint_path names the segments from the root to the endpoint, joined by dots.
    EXPECT_EQ(written.schema_endpoint_path, "project.shots.sequence.shot");
    EXPECT_EQ(pathsOf(written.matches), (Names{"/studio/proj/shots/sq1/sh010"}));

    // With true, the deeper match is kept, which extends the shot location by the version folder.
    written = r.pathFromContext(shotContext(), Names{"shot"}, layout, true);
    EXPECT_EQ(written.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(written.resolved_path, "/studio/proj/shots/sq1/sh010/v003");
    EXPECT_EQ(written.schema_endpoint, "shot");

    // The three-argument form keeps the shallower match.
    EXPECT_EQ(r.pathFromContext(shotContext(), Names{"shot"}, layout).resolved_path,
              "/studio/proj/shots/sq1/sh010");

    // Asking for version needs no choice, since its only match is the version folder.
    written = r.pathFromContext(shotContext(), Names{"version"}, layout);
    EXPECT_EQ(written.resolved_path, "/studio/proj/shots/sq1/sh010/v003");
    EXPECT_EQ(written.schema_endpoint, "version");
}

TEST_F(PathFromContextTest, MatchesOfOneEndpointThatDoNotNestAllSurvive) {
    const TarvoPathResolve written = resolver("siblings").pathFromContext(
        Context{{"kind", std::string("k")}}, Names{"shot"}, Names{"write.variants"});
    // Two matches at one endpoint, neither inside the other, make the answer ambiguous;
    // resolved_path takes the first entry in matches.
    EXPECT_EQ(written.status, kAmbiguous);
    EXPECT_EQ(pathsOf(written.matches), (Names{"/variants/k/s1", "/variants/k/s2"}));
    EXPECT_EQ(written.resolved_path, "/variants/k/s1");
}

TEST_F(PathFromContextTest, TheEndpointFilterComparesNamesExactly) {
    // Without sequence or shot, the layout schema can only write the asset location.
    Context context{{"project", std::string("proj")}, {"asset", std::string("chair")}};
    // "lib.asset" reaches the endpoint asset by its suffix; the filter, which
    // compares exactly, finds no match of that name and leaves the answer as is.
    const TarvoPathResolve written =
        resolver("exact").pathFromContext(context, Names{"lib.asset"}, Names{"write.layout"});
    EXPECT_EQ(written.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(written.resolved_path, "/studio/proj/assets/chair");
    EXPECT_EQ(written.schema_endpoint, "asset");
}

TEST_F(PathFromContextTest, AnEndpointNotReachedIsPartial) {
    Context context = shotContext();
    // Without shot, the walk stops at the root, short of the endpoint.
    context.erase("shot");
    const TarvoPathResolve written =
        resolver("unreached").pathFromContext(context, Names{"shot"}, Names{"write.layout"});
    EXPECT_EQ(written.status, ResolverStatus::PARTIAL);
    EXPECT_EQ(written.resolved_path, "/studio");
    // schema_endpoint stays empty because the endpoint was never reached.
    EXPECT_FALSE(written.schema_endpoint);
}

// Schemas and branches that declare no requested endpoint are passed over, but a
// request no walk can answer still gives the furthest partial of every schema.
TEST_F(PathFromContextTest, AnEndpointAloneIsSoughtInTheSchemasThatDeclareIt) {
    GenericResolver r = resolver("endpoint-alone");
    // With an endpoint and no filter, the answer comes from the layout schema, and schema_endpoint
    // is version.
    TarvoPathResolve written = r.pathFromContext(shotContext(), Names{"version"}, std::nullopt);
    EXPECT_EQ(written.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(written.resolved_path, "/studio/proj/shots/sq1/sh010/v003");
    EXPECT_EQ(written.schema_uid, "write.layout");
    EXPECT_EQ(written.schema_endpoint, "version");
    // The returned context keeps the caller's int version.
    EXPECT_EQ(std::any_cast<int>(written.context.at("version")), 3);

    Context context = shotContext();
    context.erase("sequence");
    written = r.pathFromContext(context, Names{"shot"}, std::nullopt);
    EXPECT_EQ(written.status, ResolverStatus::PARTIAL);
    // Of "/variants", "/studio" and "/p", as without the endpoint.
    EXPECT_EQ(written.resolved_path, "/variants");
    // No walk reached the shot endpoint, so schema_endpoint stays empty.
    EXPECT_FALSE(written.schema_endpoint);
}

TEST_F(PathFromContextTest, AValueThatClimbsOutOfTheRootFailsTheSchema) {
    Context context = shotContext();
    // A value made of parent steps would write a location above the root.
    context["shot"] = std::string("../../../../etc");
    TarvoPathResolve written = resolver("escape").pathFromContext(context, std::nullopt, Names{"write.layout"});
    EXPECT_NE(written.status, ResolverStatus::SUCCESS);
    // The walk stops at the root, so "/studio" is as far as it gets.
    EXPECT_EQ(written.resolved_path, "/studio");
    // ".." as the project is refused too, at the first level below the root.
    context["project"] = std::string("..");
    context["shot"] = std::string("sh010");
    written = resolver("escape-project").pathFromContext(context, std::nullopt, Names{"write.layout"});
    EXPECT_NE(written.status, ResolverStatus::SUCCESS);
}

TEST_F(PathFromContextTest, FormatUpdateKeysAreParsedBackBeforeFormatting) {
    GenericResolver r = resolver("prepopulate");
    // Only shot.code is given, inside a nested context.
    const Context code{{"shot", Context{{"code", std::string("sh010")}}}};
    TarvoPathResolve written = r.pathFromContext(code, std::nullopt, Names{"write.prepopulate"});
    EXPECT_EQ(written.status, ResolverStatus::SUCCESS);
    // shot.num is missing from the caller's context: it is parsed back from "sh010" as 10 and
    // written as "n0010".
    EXPECT_EQ(written.resolved_path, "/p/sh010/n0010");
    // The returned context holds the parsed number as an int.
    EXPECT_EQ(std::any_cast<int>(core::getNestedValue(written.context, "shot.num")), 10);

    // With every update key present nothing is read back.
    Context complete = code;
    // With version also present, shot.num is not parsed back, and the walk can write only part of
    // the location.
    complete["version"] = std::string("v1");
    written = r.pathFromContext(complete, std::nullopt, Names{"write.prepopulate"});
    EXPECT_EQ(written.status, ResolverStatus::PARTIAL);
}

class PrepopulateTest : public ::testing::Test {
protected:
    PrepopulateTest() : fixture_("write-prepopulate") {}

    // Takes the context by value, fills the copy and returns it, so each test sees the result of
    // one call.
    Context prepopulate(Context context) {
        // Visits the root segments of schema_ with the engine of fixture_; fixture_ is declared
        // first, so it is built first.
        prepopulateContext(fixture_.engine, schema_->root_segments, context, schema_);
        return context;
    }

    format_test::EngineFixture fixture_;
    // The shot segment maps the whole match to shot.code and group 2, typed int, to shot.num. Its
    // child maps group 1 of c(\d+) to cz with no type, so cz stays text.
    SchemaPtr schema_ = format_test::makeSchema("/p", format_test::kFilesystem, R"json({"shot": {
        "pattern": "(sh)(\\d+)",
        "targets": {"shot.code": {"group": 0}, "shot.num": {"group": 2, "type": "int"}},
        "format_update_keys": ["shot.code", "version", "alt"],
        "paths": {"child": {
            "pattern": "c(\\d+)",
            "targets": {"cz": {"group": 1}},
            "format_update_keys": ["cx", "cy"]
        }}
    }})json");
};

TEST_F(PrepopulateTest, AMissingKeyIsFilledByParsingTheValueBack) {
    // version and alt are missing, so "sh010" is parsed: group 2 is "010", stored as the int 10.
    // In the child, cx is missing, so cy's "c42" is parsed and cz becomes "42".
    const Context context =
        prepopulate(Context{{"shot", Context{{"code", std::string("sh010")}}}, {"cy", std::string("c42")}});
    EXPECT_EQ(std::any_cast<int>(core::getNestedValue(context, "shot.num")), 10);
    // The branches are visited afterwards.
    EXPECT_EQ(std::any_cast<std::string>(core::getNestedValue(context, "cz")), "42");
}

TEST_F(PrepopulateTest, NothingIsParsedWhenEveryKeyIsPresent) {
    const Context context = prepopulate(Context{{"shot", Context{{"code", std::string("sh010")}}},
                                                {"version", std::string("v1")},
                                                {"alt", std::string("x")},
                                                {"cy", std::string("c42")}});
    // All three shot keys are present. shot.num is not filled, and cz stays unset even though the
    // child's cx is absent.
    EXPECT_FALSE(core::getNestedValue(context, "shot.num", std::any()).has_value());
    EXPECT_FALSE(core::getNestedValue(context, "cz", std::any()).has_value());
}

TEST_F(PrepopulateTest, APlaceholderFillsTheMissingKeys) {
    // The only value given is a PlaceholderValue.
    const Context context = prepopulate(Context{{"shot", Context{{"code", PlaceholderValue("TBD")}}}});
    // A pointer any_cast yields nullptr when version holds another type, so the assertion comes
    // before the pointer is used.
    const auto* version = std::any_cast<PlaceholderValue>(&context.at("version"));
    ASSERT_NE(version, nullptr);
    // version and alt both get a placeholder with the value "TBD"; nothing is parsed, so shot.num
    // stays unset.
    EXPECT_EQ(version->value(), "TBD");
    EXPECT_EQ(std::any_cast<PlaceholderValue>(context.at("alt")).value(), "TBD");
    EXPECT_FALSE(core::getNestedValue(context, "shot.num", std::any()).has_value());
}

TEST_F(PrepopulateTest, AnEmptyTextGivesWayToTheNextCandidate) {
    const Context context =
        prepopulate(Context{{"shot", Context{{"code", std::string()}}}, {"alt", std::string("sh020")}});
    // shot.code is empty, so alt's "sh020" is parsed instead: shot.num becomes 20, and group 0
    // overwrites shot.code with "sh020".
    EXPECT_EQ(std::any_cast<int>(core::getNestedValue(context, "shot.num")), 20);
    EXPECT_EQ(std::any_cast<std::string>(core::getNestedValue(context, "shot.code")), "sh020");
}

class DeprecatedAnswersTest : public PathFromContextTest {
protected:
    // Uses the "deprecated" fixture through the base constructor's argument.
    DeprecatedAnswersTest() : PathFromContextTest("deprecated") {}
    // Options with include_deprecated set, for the resolvers that must weigh deprecated segments.
    static TarvoParseOptions including() {
        TarvoParseOptions options;
        options.include_deprecated = true;
        return options;
    }
};

TEST_F(DeprecatedAnswersTest, ADeprecatedLocationCompetesWithACurrentOne) {
    const Context context{{"x", std::string("X")}, {"y", std::string("Y")}};
    // The deprecated segment is written first; without it the walk also succeeds.
    TarvoPathResolve written =
        resolver("dep-first", including()).pathFromContext(context, std::nullopt, Names{"write.dep.first"});
    // Both a current location and a deprecated one can be written, so the answer is ambiguous.
    EXPECT_EQ(written.status, kAmbiguous);
    // resolved_path is the current location. The answer's used_deprecated_traversal is set, while
    // per match only the second, deprecated, location carries it.
    EXPECT_EQ(written.resolved_path, "/d/Y");
    EXPECT_TRUE(written.used_deprecated_traversal);
    ASSERT_EQ(pathsOf(written.matches), (Names{"/d/Y", "/d/old/X"}));
    EXPECT_FALSE(written.matches[0].used_deprecated_traversal);
    EXPECT_TRUE(written.matches[1].used_deprecated_traversal);

    // The current segment is written first; the deprecated-preferring walk finds another.
    written = resolver("dep-second", including()).pathFromContext(context, std::nullopt, Names{"write.dep.second"});
    EXPECT_EQ(written.status, kAmbiguous);
    EXPECT_EQ(written.resolved_path, "/d/Y");
    ASSERT_EQ(pathsOf(written.matches), (Names{"/d/Y", "/d/old/X"}));
    EXPECT_FALSE(written.matches[0].used_deprecated_traversal);
    EXPECT_TRUE(written.matches[1].used_deprecated_traversal);
}

TEST_F(DeprecatedAnswersTest, OneLocationIsNoCompetition) {
    // Without x the deprecated walk cannot finish and the first walk stands.
    const Context context{{"y", std::string("Y")}};
    // Only y is given.
    const TarvoPathResolve written =
        resolver("dep-alone", including()).pathFromContext(context, std::nullopt, Names{"write.dep.second"});
    EXPECT_EQ(written.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(written.resolved_path, "/d/Y");
    // No deprecated location was written, so the flag stays unset.
    EXPECT_FALSE(written.used_deprecated_traversal);

    // Without include_deprecated the deprecated segment's children stand in its
    // place only when its sibling writes nothing.
    GenericResolver plain = resolver("dep-plain");
    // Given only x, the answer is "/d/X", written through the deprecated segment's child in its
    // place.
    EXPECT_EQ(plain.pathFromContext(Context{{"x", std::string("X")}}, std::nullopt, Names{"write.dep.first"})
                  .resolved_path,
              "/d/X");
}

}  // namespace
}  // namespace tarvo::resolvers

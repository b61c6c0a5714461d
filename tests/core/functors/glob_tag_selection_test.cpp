// Tests GlobTagFunctor's format direction: selection by tag, version and next.

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/functors/temp_directory.h"
#include "functors/glob_tag_selection.h"
#include "tarvo/functors/glob_tag_functor.h"

namespace tarvo::functors {
namespace {

using testing::TempDirectory;
using S = std::string;

// The placeholder %TAG% is where a version number or tag lookup goes. For example, input "7" at
// the default width gives shot_v007.exr, and "7" with width "5" gives shot_v00007.exr.
const std::string kShotPattern = "shot_v%TAG%.exr";

// A tag definition with explicit set to true. The tables below show that a file carrying such a
// tag is skipped by "latest" and by requests for other tags, and is chosen only when the tag is
// named.
Context explicitTag() { return Context{{"explicit", true}}; }

// A tag definition whose "alias" words are tried in turn until one selects a file. The first alias
// that works decides the result.
Context aliasesOf(std::vector<std::string> words) { return Context{{"alias", std::move(words)}}; }

// Wraps per-tag definitions under the "tags" variable, which is the key that readTagDefinitions
// reads.
Context tagDefinitions(Context definitions) { return Context{{"tags", std::move(definitions)}}; }

// Runs one format call with a fresh functor, using dir as the parent and the given variables.
// Every case here also checks two rules: format never fills matches, and a success always reports
// "Success".
FormatResult formatIn(const TempDirectory& dir, const std::vector<InputValue>& inputs,
                      Context variables = {}) {
    FunctorContext context;
    context.parent = dir.str();
    context.variables = std::move(variables);
    GlobTagFunctor functor;
    const FormatResult result = functor.format(inputs, context);
    EXPECT_TRUE(result.matches.empty());
    if (result.success) {
        EXPECT_EQ(result.message, "Success");
    }
    return result;
}

// Output on success, message on failure: one column for the tables below.
std::string outcome(const FormatResult& result) {
    // Folding output and failure message into one string lets each table row state either outcome
    // in a single expected column.
    return result.success ? result.output : "failed: " + result.message;
}

struct Case {
    std::vector<InputValue> inputs;
    std::string expected;
};

// Every case runs against the same directory and variables, so the rows in one table see identical
// files and tag settings.
void expectOutcomes(const TempDirectory& dir, const std::vector<Case>& cases,
                    const Context& variables = {}) {
    for (const Case& c : cases) {
        std::string label;
        for (const InputValue& input : c.inputs) {
            // Non-string inputs show as "<value>" in the trace. For example, {kShotPattern, 5} is
            // labelled "shot_v%TAG%.exr <value> ", which is enough to find the failing row.
            label += (std::holds_alternative<std::string>(input) ? std::get<std::string>(input)
                                                                 : std::string("<value>")) + " ";
        }
        EXPECT_EQ(outcome(formatIn(dir, c.inputs, variables)), c.expected) << label;
    }
}

// No regular file matches here, so only numeric and "next" inputs succeed. The width is 3 by
// default. A second input sets the width: "wide" falls back to 3, 0 or a negative width adds no
// padding, and a width smaller than the number keeps every digit. "next" starts at 1 with width 4,
// and "-7" is treated as a tag.
TEST(GlobTagSelectionTest, WithoutFilesOnlyNumberedNamesSucceed) {
    TempDirectory dir;
    // A hidden tag file and a directory with a version-like name do not count as matching files.
    dir.touchAll({"notes.txt", ".shot_v004.approved"});
    dir.makeDirectory("shot_v004.exr");
    const std::string noFiles = "failed: No files found matching pattern: " + kShotPattern;
    expectOutcomes(dir, {
        {{}, "failed: No input provided"},
        {{kShotPattern}, noFiles},
        {{kShotPattern, S("7")}, "shot_v007.exr"},
        {{kShotPattern, S("007")}, "shot_v007.exr"},
        {{kShotPattern, S("7"), S("5")}, "shot_v00007.exr"},
        {{kShotPattern, S("7"), 5}, "shot_v00007.exr"},
        {{kShotPattern, S("7"), S("wide")}, "shot_v007.exr"},
        {{kShotPattern, S("1234"), S("2")}, "shot_v1234.exr"},
        {{kShotPattern, S("7"), 0}, "shot_v7.exr"},
        {{kShotPattern, S("7"), -2}, "shot_v7.exr"},
        {{kShotPattern, S("next")}, "shot_v0001.exr"},
        {{kShotPattern, S("NEXT")}, "shot_v0001.exr"},
        {{kShotPattern, S("next"), S("2")}, "shot_v01.exr"},
        {{kShotPattern, S("next"), S("wide")}, "shot_v0001.exr"},
        {{kShotPattern, S("latest")}, noFiles},
        {{kShotPattern, S("approved")}, noFiles},
        {{kShotPattern, S("")}, noFiles},
        {{kShotPattern, S("-7")}, noFiles},
        {{S("plate.exr"), S("next")}, "failed: No files found matching pattern: plate.exr"},
        {{S("plate.exr"), S("7")}, "failed: No files found matching pattern: plate.exr"},
        // Only the first placeholder takes the number.
        {{S("v%TAG%/f%TAG%.exr"), S("3")}, "v003/f%TAG%.exr"},
    });

    // A parent that does not exist behaves like an empty one for "next": version 1 at width 4.
    FunctorContext missing;
    missing.parent = (dir.path() / "missing").string();
    EXPECT_EQ(GlobTagFunctor().format({kShotPattern, S("next")}, missing).output, "shot_v0001.exr");
}

// Tags come from the hidden ".shot_vNNN.<tag>" entries, as the approved and client rows show. A
// tag request picks the newest file carrying that tag, so client gives v003 over v001. The
// reserved words are matched without regard to case.
TEST(GlobTagSelectionTest, SelectsByTagLatestVersionAndNext) {
    TempDirectory dir;
    dir.touchAll({"shot_v001.exr", "shot_v002.exr", "shot_v003.exr", "shot_v004.exr",
                  "shot_v002.dpx", "notes.txt", ".shot_v004.approved", ".shot_v003.client",
                  ".shot_v001.client", ".shot_v002.approved"});
    // Because the directory does not count, "next" gives 005 and the default pick stays at 004.
    dir.makeDirectory("shot_v009.exr");  // a directory is no version

    expectOutcomes(dir, {
        {{kShotPattern}, "shot_v004.exr"},
        {{kShotPattern, S("latest")}, "shot_v004.exr"},
        {{kShotPattern, S("LATEST")}, "shot_v004.exr"},
        {{kShotPattern, S("approved")}, "shot_v004.exr"},
        {{kShotPattern, S("client")}, "shot_v003.exr"},
        {{kShotPattern, S("next")}, "shot_v005.exr"},
        {{kShotPattern, S("next"), S("2")}, "shot_v05.exr"},
        {{kShotPattern, S("next"), S("wide")}, "shot_v005.exr"},
        // An explicit number ignores what is on disk.
        {{kShotPattern, S("2")}, "shot_v002.exr"},
        {{kShotPattern, S("12"), S("4")}, "shot_v0012.exr"},
        {{kShotPattern, S("9")}, "shot_v009.exr"},
        {{kShotPattern, S("Final")}, "failed: No files found with tags: Final"},
    });

    // Explicit tags: files carrying one are left out unless it is asked for by name.
    const Context approvedIsExplicit = tagDefinitions({{"approved", explicitTag()}});
    // With approved made explicit, "latest" skips v004 and falls to v003, while naming the tag in
    // any case still reaches v004. "next" still counts v004, so it gives 005.
    expectOutcomes(dir, {
        {{kShotPattern, S("latest")}, "shot_v003.exr"},
        {{kShotPattern, S("approved")}, "shot_v004.exr"},
        {{kShotPattern, S("Approved")}, "shot_v004.exr"},
        {{kShotPattern, S("next")}, "shot_v005.exr"},
        // One input takes the newest file whatever its tags.
        {{kShotPattern}, "shot_v004.exr"},
    }, approvedIsExplicit);

    // Only v001 and v003 carry the explicit client tag, so "latest" keeps v004.
    const Context clientIsExplicit = tagDefinitions({{"client", explicitTag()}});
    expectOutcomes(dir, {
        {{kShotPattern, S("latest")}, "shot_v004.exr"},
        {{kShotPattern, S("client")}, "shot_v003.exr"},
    }, clientIsExplicit);

    // A file carrying an explicit tag is left out of requests for other tags.
    TempDirectory both;
    both.touchAll({"shot_v001.exr", "shot_v002.exr", ".shot_v001.client", ".shot_v002.client",
                   ".shot_v002.hold"});
    // Here v002 carries both client and the explicit hold. Both "client" and "latest" therefore
    // fall back to v001.
    expectOutcomes(both, {{{kShotPattern, S("client")}, "shot_v001.exr"},
                          {{kShotPattern, S("hold")}, "shot_v002.exr"},
                          {{kShotPattern, S("latest")}, "shot_v001.exr"}},
                   tagDefinitions({{"hold", explicitTag()}}));
    TempDirectory allHeld;
    allHeld.touchAll({"shot_v001.exr", ".shot_v001.hold"});
    // When every file is held, "latest" fails with the tag message, not the no-files message.
    expectOutcomes(allHeld, {{{kShotPattern, S("latest")}, "failed: No files found with tags: latest"}},
                   tagDefinitions({{"hold", explicitTag()}}));
}

// Alias lookup is by name without regard to case ("BEST"). The alias words are reserved words or
// tags.
TEST(GlobTagSelectionTest, AliasesAreTriedInOrder) {
    const Context definitions = tagDefinitions({
        {"best", aliasesOf({"approved", "latest"})},
        {"approved", explicitTag()},
        {"newest", aliasesOf({"next"})},
        // Alias words are compared as written, not lower-cased.
        {"shout", aliasesOf({"LATEST"})},
        {"empty", aliasesOf({})},
    });

    TempDirectory dir;
    dir.touchAll({"shot_v001.exr", "shot_v002.exr", "shot_v003.exr", ".shot_v002.approved"});
    // "best" tries approved first and finds v002 before reaching latest (v003). "newest" resolves
    // to next, giving 004. "shout" and "empty" have no usable alias, so their failure names the
    // requested word itself.
    expectOutcomes(dir, {
        {{kShotPattern, S("best")}, "shot_v002.exr"},
        {{kShotPattern, S("BEST")}, "shot_v002.exr"},
        {{kShotPattern, S("newest")}, "shot_v004.exr"},
        {{kShotPattern, S("shout")}, "failed: No files found with tags: shout"},
        {{kShotPattern, S("empty")}, "failed: No files found with tags: empty"},
    }, definitions);

    TempDirectory unapproved;
    unapproved.touchAll({"shot_v001.exr", "shot_v002.exr"});
    // With no approved file, "best" falls through to "latest" (v002). Naming "Approved" directly
    // has no fallback, so it fails.
    expectOutcomes(unapproved, {{{kShotPattern, S("best")}, "shot_v002.exr"},
                                {{kShotPattern, S("Approved")},
                                 "failed: No files found with tags: Approved"}},
                   definitions);
}

// "next" adds one to the highest version and pads to that version's own digit count, even when a
// lower version has a different width. It grows past the width when needed (9 becomes 10), and it
// does not fail past the 32-bit int limit.
TEST(GlobTagSelectionTest, NextKeepsTheWidthOfTheNewestFile) {
    struct Fixture {
        std::vector<std::string> files;
        std::string expected;
    };
    const std::vector<Fixture> fixtures = {
        {{"shot_v001.exr", "shot_v002.exr"}, "shot_v003.exr"},
        {{"shot_v9.exr"}, "shot_v10.exr"},
        {{"shot_v00099.exr", "shot_v7.exr"}, "shot_v00100.exr"},
        // Only version 0 on disk: the default width.
        {{"shot_v0.exr"}, "shot_v001.exr"},
        // No version anywhere: the first number with the default width.
        {{"shot_vfinal.exr"}, "shot_v001.exr"},
        {{"shot_v2147483647.exr"}, "shot_v2147483648.exr"},
    };
    for (const Fixture& fixture : fixtures) {
        // Each fixture gets its own directory, so the file sets never mix.
        TempDirectory dir;
        dir.touchAll(fixture.files);
        EXPECT_EQ(outcome(formatIn(dir, {kShotPattern, S("next")})), fixture.expected);
    }
}

TEST(GlobTagSelectionTest, FormatVersionsComeFromThePlaceholderText) {
    // A name matching the capture is numbered by its placeholder text only; a name that
    // escapes the capture (other case) is numbered by the whole name.
    TempDirectory dir;
    dir.touchAll({"shot_vx.v7.exr", "shot_v3.exr", "SHOT_V5.exr"});
    // The version_pattern under tag_config is a regular expression whose group captures the
    // version digits.
    const Context upperCaseVersions = Context{
        {"tag_config", Context{{"version_pattern", std::string("V(\\d+)")}}}};
    // Under this pattern SHOT_V5.exr ranks highest at version 5, above shot_v3.exr and
    // shot_vx.v7.exr.
    expectOutcomes(dir, {{{kShotPattern}, "SHOT_V5.exr"},
                         {{kShotPattern, S("latest")}, "SHOT_V5.exr"}},
                   upperCaseVersions);
    // With default settings, the "v7" in the placeholder text "x.v7" makes shot_vx.v7.exr the
    // newest.
    expectOutcomes(dir, {{{kShotPattern}, "shot_vx.v7.exr"}});

    // Unlike parse, the name is not consulted when its placeholder text has no version.
    TempDirectory prefixed;
    prefixed.touchAll({"v7_shot_x.exr", "v7_shot_2.exr"});
    // The placeholder text "x" has no version, so v7_shot_2.exr (version 2) wins despite the v7 in
    // both names.
    expectOutcomes(prefixed, {{{S("v7_shot_%TAG%.exr")}, "v7_shot_2.exr"}});
    FunctorContext context;
    context.parent = prefixed.str();
    // The parse output "file" is a std::string naming the chosen entry. Here it picks the other
    // file than format does.
    const ParseResult parsed =
        GlobTagFunctor().parse({S("v7_shot_%TAG%.exr")}, {{"file", {}}}, context);
    EXPECT_EQ(std::any_cast<std::string>(parsed.outputs.at("file").value), "v7_shot_x.exr");
}

TEST(GlobTagSelectionTest, TiesFollowTheListingOrder) {
    TempDirectory versions;
    versions.touchAll({"shot_v3.exr", "shot_v003.exr"});
    // Both names are version 3, so the expected winner is computed from the actual listing order
    // rather than fixed.
    const std::string first = versions.listedFirst({"shot_v3.exr", "shot_v003.exr"});
    expectOutcomes(versions, {{{kShotPattern}, first}, {{kShotPattern, S("latest")}, first}});

    // Without versions: one input takes the first file, "latest" finds nothing, and a tag
    // keeps the first file that carries it.
    TempDirectory takes;
    // Placeholder texts a, b and c hold no digits, so no file has a version.
    takes.touchAll({"take_a.exr", "take_b.exr", "take_c.exr", ".take_b.pick", ".take_c.pick"});
    const std::string pattern = "take_%TAG%.exr";
    expectOutcomes(takes, {
        {{pattern}, takes.listedFirst({"take_a.exr", "take_b.exr", "take_c.exr"})},
        {{pattern, S("latest")}, "failed: No files found with tags: latest"},
        {{pattern, S("pick")}, takes.listedFirst({"take_b.exr", "take_c.exr"})},
    });
}

TEST(GlobTagSelectionTest, WithoutPlaceholderDigitsAndNextAreTagWords) {
    TempDirectory dir;
    // With no placeholder, the name is matched literally, and inputs that look like numbers or
    // "next" are looked up as tags from the hidden .plate.7 and .plate.next entries.
    dir.touchAll({"plate.exr", ".plate.7", ".plate.next"});
    expectOutcomes(dir, {
        {{S("plate.exr"), S("7")}, "plate.exr"},
        {{S("plate.exr"), S("next")}, "plate.exr"},
        {{S("plate.exr"), S("8")}, "failed: No files found with tags: 8"},
        {{S("plate.exr"), S("latest")}, "failed: No files found with tags: latest"},
    });
}

TEST(GlobTagSelectionTest, NumberBeyondIntRangeRaises) {
    TempDirectory dir;
    dir.touch("shot_v001.exr");
    GlobTagFunctor functor;
    FunctorContext context;
    context.parent = dir.str();
    // The out_of_range comes from the input number itself. It is thrown whether or not the parent
    // directory exists.
    EXPECT_THROW(functor.format({kShotPattern, S("99999999999")}, context), std::out_of_range);
    context.parent = (dir.path() / "missing").string();
    EXPECT_THROW(functor.format({kShotPattern, S("99999999999")}, context), std::out_of_range);
}

TEST(GlobTagSelectionTest, BrokenVersionPatternEndsTheListingWithoutRaising) {
    TempDirectory dir;
    dir.touch("shot_vx.exr");
    const Context broken =
        Context{{"tag_config", Context{{"version_pattern", std::string("v(")}}}};
    // An invalid regular expression does not throw. The results are those of an empty directory:
    // "next" gives width 4, and "latest" reports no files.
    expectOutcomes(dir, {
        {{kShotPattern, S("next")}, "shot_v0001.exr"},
        {{kShotPattern, S("latest")}, "failed: No files found matching pattern: " + kShotPattern},
    }, broken);

    // Numeric placeholder texts never need the pattern.
    TempDirectory numeric;
    // Placeholder texts that are all digits are read without the broken pattern, so the hold tag
    // still pushes "latest" to v001.
    numeric.touchAll({"shot_v001.exr", "shot_v002.exr", ".shot_v002.hold"});
    // Copying broken and adding tags applies the broken pattern and the explicit hold together in
    // one variables map.
    Context variables = broken;
    variables["tags"] = Context{{"hold", explicitTag()}};
    expectOutcomes(numeric, {{{kShotPattern, S("latest")}, "shot_v001.exr"}}, variables);
}

// One unreadable entry used to end the listing: the files after it were lost and no file
// had tags, so "next" could name an existing file and "latest" pick an explicitly tagged
// one, both as a success.
TEST(GlobTagSelectionTest, EntryThatCannotBeReadIsSkippedAlone) {
    // Unreadable looping links sit before, between and after the regular files. aaa_loop does not
    // match the pattern at all.
    TempDirectory dir;
    dir.makeLoopingLink("shot_vloop.exr");
    dir.makeLoopingLink("aaa_loop");
    dir.touchAll({"shot_v001.exr", "shot_v002.exr", "shot_v003.exr", ".shot_v003.approved"});
    dir.makeLoopingLink("shot_vzz.exr");
    // These rows show that later entries keep their tags: latest skips the explicit v003, and v003
    // still counts for "next".
    expectOutcomes(dir, {
        {{kShotPattern, S("latest")}, "shot_v002.exr"},
        {{kShotPattern, S("approved")}, "shot_v003.exr"},
        {{kShotPattern, S("next")}, "shot_v004.exr"},
        {{kShotPattern}, "shot_v003.exr"},
    }, tagDefinitions({{"approved", explicitTag()}}));
}

TEST(GlobTagSelectionTest, DanglingLinkStillNamesAVersion) {
    TempDirectory dir;
    dir.touchAll({"shot_v001.exr", "shot_v002.exr"});
    dir.makeDanglingLink("shot_v003.exr");
    // The dangling link still counts as version 3, so "next" gives 004 rather than reusing the
    // link's name.
    expectOutcomes(dir, {{{kShotPattern, S("next")}, "shot_v004.exr"}});
}

TEST(GlobTagSelectionTest, TagDefinitionsToleratesOtherValueTypes) {
    // The definitions use values of other types. "explicit" is read as true only from bool true,
    // so the int 1 gives false. From a list of std::any only the strings are kept as aliases, and
    // a definition that is not a Context gives an empty default entry.
    const Context variables = tagDefinitions({
        {"a", Context{{"explicit", true}, {"alias", std::vector<std::string>{"x", "y"}}}},
        {"b", Context{{"explicit", 1},
                      {"alias", std::vector<std::any>{std::string("p"), 3, std::string("q")}}}},
        {"c", std::string("explicit")},
    });
    const TagDefinitions definitions = readTagDefinitions(variables);
    ASSERT_EQ(definitions.size(), 3u);
    EXPECT_TRUE(definitions.at("a").is_explicit);
    EXPECT_EQ(definitions.at("a").aliases, (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(definitions.at("b").is_explicit);
    EXPECT_EQ(definitions.at("b").aliases, (std::vector<std::string>{"p", "q"}));
    EXPECT_FALSE(definitions.at("c").is_explicit);
    EXPECT_TRUE(definitions.at("c").aliases.empty());

    // A "tags" value that is not a Context, or no "tags" at all, yields no definitions.
    EXPECT_TRUE(readTagDefinitions(Context{{"tags", std::string("a")}}).empty());
    EXPECT_TRUE(readTagDefinitions(Context{}).empty());
}

}  // namespace
}  // namespace tarvo::functors

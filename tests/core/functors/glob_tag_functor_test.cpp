// Tests GlobTagFunctor's parse direction and its directory listing.

#include <gtest/gtest.h>

#include <regex>

#include "core/functors/temp_directory.h"
#include "functors/glob_tag_listing.h"
#include "tarvo/functors/glob_tag_functor.h"

namespace tarvo::functors {
namespace {

using testing::TempDirectory;

// `%TAG%` becomes `*` in the glob and a capture group in the version regex, as
// `PlaceholderExpansion` shows.
const std::string kShotPattern = "shot_v%TAG%.exr";

// Besides the parent directory, it passes `variables`, which is where a `tag_config` entry reaches
// the functor.
FunctorContext inDirectory(const TempDirectory& dir, Context variables = {}) {
    FunctorContext context;
    context.parent = dir.str();
    context.variables = std::move(variables);
    return context;
}

// Nests the settings under the key `tag_config`, which `getConfig` reads from the variables.
Context tagConfig(Context config) { return Context{{"tag_config", std::move(config)}}; }

// Four outputs whose names select their kind: file name, version as an `int`, all marker tags, and
// the first tag.
const std::vector<FunctorOutput> kStandardOutputs = {
    {"file", {}}, {"version", {}}, {"tags", {}}, {"tag", {}}};

// Each accessor uses `at` and `any_cast`. A missing output throws `std::out_of_range` and a
// wrongly typed one throws `std::bad_any_cast`, so either fault fails the test.
struct Parsed {
    ParseResult result;
    std::string name() const { return std::any_cast<std::string>(result.outputs.at("file").value); }
    bool ambiguous() const { return result.outputs.at("file").is_ambiguous; }
    int version() const { return std::any_cast<int>(result.outputs.at("version").value); }
    std::string tag() const { return std::any_cast<std::string>(result.outputs.at("tag").value); }
    // The tag list is stored as a `std::vector<std::any>` whose elements are strings, so each
    // element is unwrapped separately.
    std::vector<std::string> tags() const {
        std::vector<std::string> texts;
        for (const std::any& tag :
             std::any_cast<std::vector<std::any>>(result.outputs.at("tags").value)) {
            texts.push_back(std::any_cast<std::string>(tag));
        }
        return texts;
    }
};

// Uses a fresh functor, so no cached listing carries over. It expects success but keeps going, so
// the caller's accessors still run after a failure.
Parsed parseIn(const TempDirectory& dir, const std::string& pattern, Context variables = {}) {
    GlobTagFunctor functor;
    Parsed parsed{functor.parse({pattern}, kStandardOutputs, inDirectory(dir, std::move(variables)))};
    EXPECT_TRUE(parsed.result.success) << parsed.result.message;
    EXPECT_EQ(parsed.result.message, "Success");
    return parsed;
}

// Marker tags come in listing order, which the file system decides.
std::vector<std::string> markerTagsInListingOrder(const TempDirectory& dir,
                                                  const std::string& prefix) {
    std::vector<std::string> tags;
    for (const std::string& name : dir.listingOrder()) {
        // The name must be strictly longer than the prefix. With prefix `.shot_v003.`, a file
        // named exactly `.shot_v003.` yields no empty tag, and `.shot_v0031.other` does not start
        // with the prefix.
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            tags.push_back(name.substr(prefix.size()));
        }
    }
    return tags;
}

// Version 3 beats 1 and 2. `shot_v009.exr` is a directory and `shot_v002.dpx` fails the glob, so
// neither is a candidate. Three candidates remain, which makes the result ambiguous.
TEST(GlobTagFunctorTest, ParsePicksTheHighestVersionWithItsTags) {
    TempDirectory dir;
    dir.touchAll({"shot_v001.exr", "shot_v003.exr", "shot_v002.exr", "shot_v002.dpx", "notes.txt",
                  ".shot_v003.approved", ".shot_v003.", ".shot_v002.wip", ".shot_v0031.other"});
    dir.makeDirectory("shot_v009.exr");       // looks like a version, but is a directory
    dir.makeDirectory(".shot_v003.review");   // a marker may be a directory

    const Parsed parsed = parseIn(dir, kShotPattern);
    EXPECT_EQ(parsed.name(), "shot_v003.exr");
    EXPECT_TRUE(parsed.ambiguous());
    EXPECT_EQ(parsed.version(), 3);
    const std::vector<std::string> expected = markerTagsInListingOrder(dir, ".shot_v003.");
    // Guards the helper itself: only `approved` and `review` remain once the empty marker and
    // `.shot_v0031.other` are excluded.
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(parsed.tags(), expected);
    EXPECT_EQ(parsed.tag(), expected.front());
}

// Traced: `SHOT_V004.EXR` passes the case-blind glob but not the case-sensitive capture, so its
// version is -1; alongside `shot_v002.exr`, version 2 wins. In `shot_final_v12.exr` the
// placeholder text `final_v12` is no number, so `v(\d+)` inside it gives 12. In `?_r%TAG%.exr` the
// `?` is escaped in the capture, so `a_r2.exr` captures nothing. An unversioned file gives -1.
TEST(GlobTagFunctorTest, ParseVersionRules) {
    struct Case {
        std::vector<std::string> files;
        std::string pattern;
        Context variables;
        std::string name;
        int version;
        bool ambiguous;
    };
    const std::vector<Case> cases = {
        // No placeholder: versions come from the file names.
        {{"notes.txt"}, "notes.txt", {}, "notes.txt", -1, false},
        {{"shot_r7.exr", "shot_r3.exr"}, "shot_r*.exr",
         tagConfig({{"version_pattern", std::string("r(\\d+)")}}), "shot_r7.exr", 7, true},
        // The glob ignores case, the capture does not.
        {{"SHOT_V004.EXR"}, kShotPattern, {}, "SHOT_V004.EXR", -1, false},
        {{"SHOT_V004.EXR", "shot_v002.exr"}, kShotPattern, {}, "shot_v002.exr", 2, true},
        // Placeholder text that is no number: a version inside it, then in the name.
        {{"shot_final_v12.exr", "shot_v3.exr"}, "shot_%TAG%.exr", {}, "shot_final_v12.exr", 12, true},
        {{"shot_rev5.exr"}, "shot_%TAG%.exr",
         tagConfig({{"version_pattern", std::string("rev(\\d+)")}}), "shot_rev5.exr", 5, false},
        {{"take_x.v8.exr"}, "take_%TAG%.exr", {}, "take_x.v8.exr", 8, false},
        // Wildcards outside the placeholder are literal to the capture.
        {{"a_r2.exr"}, "?_r%TAG%.exr", {}, "a_r2.exr", -1, false},
        // A tag_config of the wrong type, or with wrong member types, changes nothing.
        {{"shot_v5.exr"}, "shot_*.exr", Context{{"tag_config", std::string("r(\\d+)")}},
         "shot_v5.exr", 5, false},
        {{"shot_v5.exr"}, "shot_*.exr", tagConfig({{"version_pattern", 3}}), "shot_v5.exr", 5,
         false},
        // Names beginning with '.' are never candidates.
        {{".v9.exr", "v1.exr"}, "%TAG%.exr", {}, "v1.exr", 1, false},
    };
    // Each case gets its own directory, so files from one case cannot become candidates in
    // another.
    for (const Case& c : cases) {
        TempDirectory dir;
        dir.touchAll(c.files);
        const Parsed parsed = parseIn(dir, c.pattern, c.variables);
        EXPECT_EQ(parsed.name(), c.name) << c.pattern;
        EXPECT_EQ(parsed.version(), c.version) << c.pattern;
        EXPECT_EQ(parsed.ambiguous(), c.ambiguous) << c.pattern;
    }
}

// `shot_v3.exr` and `shot_v003.exr` both read as version 3, and the tie goes to whichever the
// directory listing yields first, not to the sorted name. Two unversioned files, both -1, tie the
// same way.
TEST(GlobTagFunctorTest, ParseTiesKeepTheFileListedFirst) {
    TempDirectory dir;
    dir.touchAll({"shot_v3.exr", "shot_v003.exr", "shot_v1.exr"});
    EXPECT_EQ(parseIn(dir, kShotPattern).name(),
              dir.listedFirst({"shot_v3.exr", "shot_v003.exr"}));

    TempDirectory unversioned;
    unversioned.touchAll({"b.txt", "a.txt"});
    EXPECT_EQ(parseIn(unversioned, "*.txt").name(), unversioned.listedFirst({"a.txt", "b.txt"}));
}

// An option naming a kind wins over the output's name, so `version` with option `Name` yields the
// file name, and `Tag` with `tag_list` yields the list. Options `?`, `+` and `1` name no kind, so
// the name decides. An unrecognised name such as `out` gives the file name.
TEST(GlobTagFunctorTest, OutputKindFromOptionsThenName) {
    TempDirectory dir;
    dir.touchAll({"shot_v002.exr", ".shot_v002.approved"});
    struct Case {
        FunctorOutput output;
        const char* kind;
    };
    const std::vector<Case> cases = {
        {{"file", {"ver"}}, "version"},   {{"V", {}}, "version"},
        {{"all_tags", {}}, "tags"},       {{"tag_list", {}}, "tags"},
        {{"tag", {}}, "tag"},             {{"single_tag", {}}, "tag"},
        {{"x", {"?", "TAGS"}}, "tags"},   {{"version", {"Name"}}, "name"},
        {{"tags", {"+", "1"}}, "tags"},   {{"tag", {"FileName"}}, "name"},
        {{"out", {}}, "name"},            {{"Tag", {"tag_list"}}, "tags"},
    };
    for (const Case& c : cases) {
        GlobTagFunctor functor;
        const ParseResult result = functor.parse({kShotPattern}, {c.output}, inDirectory(dir));
        ASSERT_TRUE(result.success);
        const std::any& value = result.outputs.at(c.output.name).value;
        const std::string kind = c.kind;
        if (kind == "version") {
            EXPECT_EQ(std::any_cast<int>(value), 2) << c.output.name;
        } else if (kind == "tags") {
            const auto tags = std::any_cast<std::vector<std::any>>(value);
            ASSERT_EQ(tags.size(), 1u) << c.output.name;
            EXPECT_EQ(std::any_cast<std::string>(tags.front()), "approved");
        } else if (kind == "tag") {
            // The first marker tag, not the placeholder's text.
            EXPECT_EQ(std::any_cast<std::string>(value), "approved") << c.output.name;
        } else {
            EXPECT_EQ(std::any_cast<std::string>(value), "shot_v002.exr") << c.output.name;
        }
    }
}

TEST(GlobTagFunctorTest, ParseOutputNamesGivenTwiceKeepTheLaterValue) {
    TempDirectory dir;
    dir.touch("shot_v002.exr");
    GlobTagFunctor functor;
    // Both specs share the name `out`. The later spec, which asks for the file name, replaces the
    // earlier version request.
    const ParseResult result =
        functor.parse({kShotPattern}, {{"out", {"ver"}}, {"out", {}}}, inDirectory(dir));
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_EQ(std::any_cast<std::string>(result.outputs.at("out").value), "shot_v002.exr");

    // An empty output list still succeeds; there is simply nothing to fill.
    const ParseResult none = functor.parse({kShotPattern}, {}, inDirectory(dir));
    EXPECT_TRUE(none.success);
    EXPECT_TRUE(none.outputs.empty());
}

// Without any marker files, `tags` is an empty list and `tag` is an empty string, rather than the
// outputs being missing.
TEST(GlobTagFunctorTest, ParseWithoutTagsGivesEmptyTagOutputs) {
    TempDirectory dir;
    dir.touch("shot_v001.exr");
    const Parsed parsed = parseIn(dir, kShotPattern);
    EXPECT_TRUE(parsed.tags().empty());
    EXPECT_EQ(parsed.tag(), "");
}

TEST(GlobTagFunctorTest, ParseFailures) {
    TempDirectory dir;
    dir.touch("notes.txt");
    dir.makeDirectory("shot_v001.exr");
    GlobTagFunctor functor;

    // No input at all is reported before any directory is read.
    const ParseResult noInput = functor.parse({}, kStandardOutputs, inDirectory(dir));
    EXPECT_FALSE(noInput.success);
    EXPECT_EQ(noInput.message, "No pattern provided");

    // The directory case holds only a directory named like a version and a text file, so no
    // candidate exists there. Missing, file and empty parents give the same message, with no
    // outputs.
    for (const std::string& parent : {dir.str(), (dir.path() / "missing").string(),
                                      (dir.path() / "notes.txt").string(), std::string()}) {
        FunctorContext context;
        context.parent = parent;
        const ParseResult result = functor.parse({kShotPattern}, kStandardOutputs, context);
        EXPECT_FALSE(result.success) << parent;
        EXPECT_EQ(result.message, "No matches for pattern: " + kShotPattern) << parent;
        EXPECT_TRUE(result.outputs.empty()) << parent;
    }
}

// With `kShotPattern` the placeholder captures `001`, which is read as a number, so the broken
// `v(` is never compiled. `shot_*.exr` has no placeholder, so the version must come from the name
// by the pattern. Its `std::regex_error` then propagates out of `parse`.
TEST(GlobTagFunctorTest, BrokenVersionPatternRaisesOnlyWhenNeeded) {
    TempDirectory dir;
    dir.touch("shot_v001.exr");
    const Context broken = tagConfig({{"version_pattern", std::string("v(")}});
    // Numeric placeholder text needs no pattern.
    EXPECT_EQ(parseIn(dir, kShotPattern, broken).version(), 1);

    GlobTagFunctor functor;
    EXPECT_THROW(functor.parse({std::string("shot_*.exr")}, kStandardOutputs,
                               inDirectory(dir, broken)),
                 std::regex_error);
}

// A single unusable entry must not cut the listing short: the files after it would be
// lost and, in the format direction, the tags of every file with them.
TEST(GlobTagFunctorTest, ParseSkipsEntriesThatCannotBeRead) {
    // `shot_vloop.exr` matches the glob but cannot be followed. The parse still finds
    // `shot_v003.exr` and its marker.
    TempDirectory dir;
    dir.makeLoopingLink("shot_vloop.exr");
    dir.makeLoopingLink("aaa_loop");
    dir.touchAll({"shot_v001.exr", "shot_v002.exr", "shot_v003.exr", ".shot_v003.approved"});
    const Parsed parsed = parseIn(dir, kShotPattern);
    EXPECT_EQ(parsed.name(), "shot_v003.exr");
    EXPECT_EQ(parsed.tags(), std::vector<std::string>{"approved"});
}

// Defaults are `v(\d+)`, `_` and no properties. Only string-typed members override them: `-`
// replaces the separator, while the integer 7 leaves the version pattern alone. A later call with
// an empty context gets `_` again, so one call's settings do not persist into the next.
TEST(GlobTagFunctorTest, GetConfigOverridesOnlyTextFields) {
    const GlobTagFunctor functor;
    FunctorContext context;
    GlobTagConfig config = functor.getConfig(context);
    EXPECT_EQ(config.version_pattern, "v(\\d+)");
    EXPECT_EQ(config.separator, "_");
    EXPECT_TRUE(config.properties.empty());

    context.variables = tagConfig({{"separator", std::string("-")}, {"version_pattern", 7}});
    config = functor.getConfig(context);
    EXPECT_EQ(config.separator, "-");
    EXPECT_EQ(config.version_pattern, "v(\\d+)");
    EXPECT_EQ(functor.getConfig(FunctorContext{}).separator, "_");
}

// Only the first `%TAG%` is expanded: the glob gets `*` and the capture gets `(.*)`. The rest is
// escaped in the capture, and the second placeholder stays literal in all three forms. Without a
// placeholder the capture is empty.
TEST(GlobTagListingTest, PlaceholderExpansion) {
    const TagPattern shot = expandTagPlaceholder("a.b_v%TAG%[x]%TAG%");
    EXPECT_TRUE(shot.has_placeholder);
    EXPECT_EQ(shot.glob, "a.b_v*[x]%TAG%");
    EXPECT_EQ(shot.capture, "a\\.b_v(.*)\\[x\\]%TAG%");
    EXPECT_EQ(shot.withTag("007"), "a.b_v007[x]%TAG%");

    const TagPattern plain = expandTagPlaceholder("plate.exr");
    EXPECT_FALSE(plain.has_placeholder);
    EXPECT_EQ(plain.glob, "plate.exr");
    EXPECT_EQ(plain.capture, "");

    // Each regex metacharacter, backslash included, gains a leading backslash. `-` and letters
    // pass through unchanged.
    EXPECT_EQ(escapeRegex("$()*+.?[\\]^{|}-a"), "\\$\\(\\)\\*\\+\\.\\?\\[\\\\\\]\\^\\{\\|\\}-a");
}

// Mirrors `std::stoi`: leading whitespace is skipped, then one optional sign, then digits up to
// the first non-digit. No digits, or a value outside `int`, gives `nullopt`. The bound -2147483648
// is written as `-2147483647 - 1` because the literal 2147483648 is not an `int`.
TEST(GlobTagListingTest, LeadingIntReadsLikeStoi) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"007", 7},         {"12b", 12},        {" \t42", 42},    {"+5", 5},
        {"-3", -3},         {"", std::nullopt}, {"abc", std::nullopt}, {"--1", std::nullopt},
        {"+-1", std::nullopt}, {"- 1", std::nullopt}, {"2147483647", 2147483647},
        {"2147483648", std::nullopt}, {"-2147483648", -2147483647 - 1},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(leadingInt(text), expected) << text;
}

// The first match counts, so `shot_v2_v9` gives 2, and matching is case-sensitive, so `V3` gives
// -1. A pattern without a group, a group that did not take part, or an overflowing number gives
// -1. A sign is read only when the group captures it.
TEST(GlobTagListingTest, ExtractVersion) {
    core::RegexEngine engine;
    const std::string standard = "v(\\d+)";
    const std::vector<std::pair<std::string, int>> cases = {
        {"shot_v007.exr", 7}, {"shot_v2_v9.exr", 2}, {"shot.exr", -1}, {"V3", -1},
    };
    for (const auto& [text, version] : cases) EXPECT_EQ(extractVersion(text, standard, engine), version);
    EXPECT_EQ(extractVersion("v12", "v\\d+", engine), -1);        // no group
    EXPECT_EQ(extractVersion("v", "v(\\d+)?", engine), -1);       // group not taken
    EXPECT_EQ(extractVersion("v99999999999", standard, engine), -1);  // overflow
    EXPECT_EQ(extractVersion("r-4", "r(-?\\d+)", engine), -4);

    // Constructing with `v(` does not throw; the `std::regex_error` surfaces on the first call.
    VersionExtractor broken("v(");
    EXPECT_THROW(broken("v1"), std::regex_error);
    // A configured pattern that backtracks without end gives up on a file name
    // instead of stalling the listing.
    VersionExtractor stalling("(a+)+b");
    // The single `c` among 250 `a`s and four `b`s keeps `(a+)+b` from matching. Nested repetition
    // forces the engine through its backtracking before it can fail.
    EXPECT_THROW(stalling(std::string(250, 'a') + "c" + std::string(4, 'b')), std::regex_error);
}

}  // namespace
}  // namespace tarvo::functors

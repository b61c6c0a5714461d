// Tests GlobFunctor on scratch directories.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "core/functors/temp_directory.h"
#include "tarvo/functors/glob_functor.h"

namespace tarvo::functors {
namespace {

using testing::TempDirectory;

// Sets only `parent`, the directory whose entries are globbed; every other field keeps its
// default.
FunctorContext inDirectory(const std::string& directory) {
    FunctorContext context;
    context.parent = directory;
    return context;
}

// Builds outputs that carry no options. In the glob parse every output receives the same match, so
// the names serve only as keys.
std::vector<FunctorOutput> outputsNamed(std::initializer_list<const char*> names) {
    std::vector<FunctorOutput> outputs;
    for (const char* name : names) outputs.push_back({name, {}});
    return outputs;
}

// Matching ignores case, so `a.TXT` matches `*.txt`. Results sort by byte value, so `A.txt` (0x41)
// precedes `a.TXT` (0x61). A directory and a link that cannot be followed are listed like files,
// while `notes.md` is not matched.
TEST(GlobFunctorTest, MatchesIgnoreCaseAndComeSortedByteWise) {
    TempDirectory dir;
    dir.touchAll({"b.txt", "A.txt", "a.TXT", "notes.md"});
    dir.makeDirectory("d.txt");
    dir.makeLoopingLink("loop.txt");

    GlobFunctor glob;
    // Entries of every kind count, a link that cannot be followed included.
    EXPECT_EQ(glob.cachedGlobFiles(dir.str(), "*.txt"),
              (std::vector<std::string>{"A.txt", "a.TXT", "b.txt", "d.txt", "loop.txt"}));

    // Five entries match, so each output receives the first sorted match, `A.txt`, and is flagged
    // ambiguous.
    const ParseResult result =
        glob.parse({std::string("*.txt")}, outputsNamed({"a", "b"}), inDirectory(dir.str()));
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.message, "Success");
    ASSERT_EQ(result.outputs.size(), 2u);
    for (const auto& [name, value] : result.outputs) {
        EXPECT_EQ(std::any_cast<std::string>(value.value), "A.txt") << name;
        EXPECT_TRUE(value.is_ambiguous) << name;
    }

    // With exactly one match the output is not ambiguous. The pattern is upper-case, but the value
    // keeps the name as it is spelled on disk.
    const ParseResult single =
        glob.parse({std::string("NOTES.*")}, outputsNamed({"out"}), inDirectory(dir.str()));
    ASSERT_TRUE(single.success);
    EXPECT_EQ(std::any_cast<std::string>(single.outputs.at("out").value), "notes.md");
    EXPECT_FALSE(single.outputs.at("out").is_ambiguous);
}

// A parent that is empty, a plain file, missing, or a looping link all end in the same "No matches
// found" message rather than a separate error. A non-string pattern such as 42 is turned into the
// text `42` before matching. A pattern containing `/` never matches, because only entry names are
// compared.
TEST(GlobFunctorTest, ParseFailsWithoutInputOrMatch) {
    TempDirectory dir;
    dir.makeDirectory("sub");
    dir.touchAll({"sub/inner.txt", "plain.txt"});
    dir.makeLoopingLink("loop");

    struct Case {
        std::vector<InputValue> inputs;
        std::string parent;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, dir.str(), "No glob pattern provided"},
        // Only entry names are compared.
        {{std::string("sub/*.txt")}, dir.str(), "No matches found for pattern: sub/*.txt"},
        {{std::string("*")}, "", "No matches found for pattern: *"},
        {{std::string("*")}, (dir.path() / "plain.txt").string(), "No matches found for pattern: *"},
        {{std::string("*")}, (dir.path() / "missing").string(), "No matches found for pattern: *"},
        {{std::string("*")}, (dir.path() / "loop").string(), "No matches found for pattern: *"},
        {{42}, dir.str(), "No matches found for pattern: 42"},
    };
    // A fresh functor per case, so a listing cached by one case cannot answer another.
    for (const Case& c : cases) {
        GlobFunctor glob;
        const ParseResult result = glob.parse(c.inputs, outputsNamed({"out"}), inDirectory(c.parent));
        EXPECT_FALSE(result.success) << c.message;
        EXPECT_EQ(result.message, c.message);
        // A failing parse must leave `outputs` empty, not partly filled.
        EXPECT_TRUE(result.outputs.empty()) << c.message;
    }
}

// A directory with no permissions cannot be listed, and `cachedGlobFiles` reports that as an empty
// result. The test is skipped for the superuser, whom permission bits do not stop.
TEST(GlobFunctorTest, UnreadableDirectoryGivesNoMatches) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempDirectory dir;
    dir.makeDirectory("locked");
    dir.touch("locked/a.txt");
    std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::none);
    GlobFunctor glob;
    EXPECT_TRUE(glob.cachedGlobFiles((dir.path() / "locked").string(), "*").empty());
    // Restores the owner's permissions. A directory without write and execute permission would
    // block removing the file inside it afterwards.
    std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::owner_all);
}

// Each instance caches by directory and pattern. Once a pair has been listed, later calls return
// the first answer, including an empty answer for a directory that did not exist yet. `*.EXR` is a
// different key, so it lists anew and sees `b.exr`, even though matching ignores case.
TEST(GlobFunctorTest, ListingsAreCachedPerInstance) {
    TempDirectory dir;
    dir.touch("a.exr");
    const std::string missing = (dir.path() / "later").string();

    GlobFunctor glob;
    EXPECT_EQ(glob.cachedGlobFiles(dir.str(), "*.exr"), std::vector<std::string>{"a.exr"});
    EXPECT_TRUE(glob.cachedGlobFiles(missing, "*").empty());

    dir.touch("b.exr");
    dir.makeDirectory("later");
    dir.touch("later/c.exr");
    EXPECT_EQ(glob.cachedGlobFiles(dir.str(), "*.exr"), std::vector<std::string>{"a.exr"});
    EXPECT_TRUE(glob.cachedGlobFiles(missing, "*").empty());
    // Another pattern is another listing.
    EXPECT_EQ(glob.cachedGlobFiles(dir.str(), "*.EXR"),
              (std::vector<std::string>{"a.exr", "b.exr"}));

    // A new instance starts with an empty cache, so it sees both later files and the new `later`
    // directory.
    GlobFunctor fresh;
    EXPECT_EQ(fresh.cachedGlobFiles(dir.str(), "*.exr"),
              (std::vector<std::string>{"a.exr", "b.exr"}));
    EXPECT_EQ(fresh.cachedGlobFiles(missing, "*"), std::vector<std::string>{"c.exr"});
}

TEST(GlobFunctorTest, CacheKeySeparatesDirectoryFromPattern) {
    // Without a separator "<dir>/a" + "b*" and "<dir>/ab" + "*" would share an entry.
    TempDirectory dir;
    dir.makeDirectory("a");
    dir.makeDirectory("ab");
    dir.touchAll({"a/bx", "ab/y"});
    GlobFunctor glob;
    const std::string base = dir.str() + "/a";
    EXPECT_EQ(glob.cachedGlobFiles(base, "b*"), std::vector<std::string>{"bx"});
    // The directory `ab` with pattern `*` must be listed on its own. Returning the cached `bx`
    // from the first call would fail here.
    EXPECT_EQ(glob.cachedGlobFiles(base + "b", "*"), std::vector<std::string>{"y"});
}

// `format` tries patterns in input order, sorts names within each pattern, keeps each name once,
// and outputs the first match. With two inputs and no match, the second input becomes the output
// as text, so 2.5 becomes `2.500000`. A fallback of `false` in any case, `0`, an empty string,
// boolean false or integer 0 instead gives the failure, as does a single unmatched pattern.
TEST(GlobFunctorTest, FormatSearchesPatternsThenFallsBack) {
    TempDirectory dir;
    dir.touchAll({"plate.exr", "b.exr", "a.exr", "c.dpx"});

    struct Case {
        std::vector<InputValue> inputs;
        bool success;
        std::string message;
        std::string output;
        std::vector<std::string> matches;
    };
    using S = std::string;
    const std::vector<Case> cases = {
        {{}, false, "No glob pattern provided", "", {}},
        // Patterns in input order, names sorted within one pattern, each name once.
        {{S("plate*"), S("*.exr"), S("none.exr")}, true, "Found 3 matches", "plate.exr",
         {"plate.exr", "a.exr", "b.exr"}},
        {{S("*.dpx"), S("plate*"), S("c*"), false}, true, "Found 2 matches", "c.dpx",
         {"c.dpx", "plate.exr"}},
        {{S("*.exr")}, true, "Found 3 matches", "a.exr", {"a.exr", "b.exr", "plate.exr"}},
        {{S("*.none"), S("default.exr")}, true, "No glob match, using fallback", "default.exr", {}},
        {{S("*.none"), 2.5}, true, "No glob match, using fallback", "2.500000", {}},
        // With two inputs the second is the fallback, not a pattern.
        {{S("*.none"), S("*.dpx")}, true, "No glob match, using fallback", "*.dpx", {}},
        {{S("*.none"), S("no")}, true, "No glob match, using fallback", "no", {}},
        {{S("*.none"), S("false")}, false, "No matches found for provided patterns", "", {}},
        {{S("*.none"), S("FALSE")}, false, "No matches found for provided patterns", "", {}},
        {{S("*.none"), S("0")}, false, "No matches found for provided patterns", "", {}},
        {{S("*.none"), S("")}, false, "No matches found for provided patterns", "", {}},
        {{S("*.none"), false}, false, "No matches found for provided patterns", "", {}},
        {{S("*.none"), 0}, false, "No matches found for provided patterns", "", {}},
        {{S("*.none")}, false, "No matches found for provided patterns", "", {}},
    };
    // One functor serves every case. The directory never changes during the test, so cached
    // listings stay correct across cases.
    GlobFunctor glob;
    for (const Case& c : cases) {
        const FormatResult result = glob.format(c.inputs, inDirectory(dir.str()));
        EXPECT_EQ(result.success, c.success) << c.message;
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.output, c.output) << c.message;
        EXPECT_EQ(result.matches, c.matches) << c.message;
    }
}

// `plate.exr` matches both `*.exr` and `plate*`, yet it appears once. The count in the message is
// the number of distinct names.
TEST(GlobFunctorTest, FormatCountsANameMatchedByTwoPatternsOnce) {
    TempDirectory dir;
    dir.touch("plate.exr");
    GlobFunctor glob;
    const FormatResult result = glob.format(
        {std::string("*.exr"), std::string("plate*"), std::string("none.exr")},
        inDirectory(dir.str()));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "Found 1 matches");
    EXPECT_EQ(result.matches, std::vector<std::string>{"plate.exr"});
}

}  // namespace
}  // namespace tarvo::functors

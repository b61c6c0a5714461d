// Tests the context and text helpers.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/random_text.h"
#include "tarvo/utils.h"

namespace tarvo::core {
namespace {

using Strings = std::vector<std::string>;

// Returns the message of the std::out_of_range that getNestedValue throws, or 'no exception'; any
// other exception escapes and fails the test.
std::string outOfRangeText(const Context& context, const std::string& keyPath) {
    try {
        getNestedValue(context, keyPath);
    } catch (const std::out_of_range& error) {
        return error.what();
    }
    return "no exception";
}

// Dots separate levels of nested Context values. An empty key path yields an empty std::any, and a
// missing key with a third argument yields that argument instead of throwing.
TEST(NestedValueTest, ReadsByDottedKeyPath) {
    Context context{{"a", Context{{"b", Context{{"c", 3}}}}}, {"x", std::string("top")}};
    EXPECT_EQ(std::any_cast<int>(getNestedValue(context, "a.b.c")), 3);
    EXPECT_EQ(std::any_cast<std::string>(getNestedValue(context, "x")), "top");
    EXPECT_FALSE(getNestedValue(context, "").has_value());
    EXPECT_EQ(std::any_cast<int>(getNestedValue(context, "a.zz", 7)), 7);
}

// Messages carry the full key path, not the failing part: in 'a.b.c' the value at 'a.b' is an int,
// so nesting stops there, yet the text names 'a.b.c'.
TEST(NestedValueTest, ErrorsNameTheWholeKeyPath) {
    const Context context{{"a", Context{{"b", 1}}}, {"s", std::string("x")}};
    EXPECT_EQ(outOfRangeText(context, "s.b"), "Key path is not nested: s.b");
    EXPECT_EQ(outOfRangeText(context, "a.c"), "Key not found: a.c");
    EXPECT_EQ(outOfRangeText(context, "missing"), "Key not found: missing");
    EXPECT_EQ(outOfRangeText(context, "a.b.c"), "Key path is not nested: a.b.c");
}

// setNestedValue overwrites a level that is not a Context: the string at 'a' becomes a Context
// holding only 'b'. Missing levels such as 'n' and 'm' are created, and an empty key path changes
// nothing.
TEST(NestedValueTest, SetReplacesNonDictionaryIntermediates) {
    Context context{{"a", std::string("x")}};
    setNestedValue(context, "a.b", 1);
    const auto& a = std::any_cast<const Context&>(context.at("a"));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(std::any_cast<int>(a.at("b")), 1);

    setNestedValue(context, "n.m.k", std::string("deep"));
    EXPECT_EQ(std::any_cast<std::string>(getNestedValue(context, "n.m.k")), "deep");

    Context untouched{{"a", 1}};
    setNestedValue(untouched, "", 2);
    EXPECT_EQ(untouched.size(), 1u);
}

// appendNestedValue starts a std::vector<std::any> at a missing key and appends to an existing
// one; a value of another type, here a string, is left as it was.
TEST(NestedValueTest, AppendBuildsListsAndLeavesOtherValues) {
    Context context;
    appendNestedValue(context, "tags", std::string("x"), false);
    appendNestedValue(context, "tags", std::string("y"), false);
    const auto& tags = std::any_cast<const std::vector<std::any>&>(context.at("tags"));
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(std::any_cast<std::string>(tags[0]), "x");
    EXPECT_EQ(std::any_cast<std::string>(tags[1]), "y");

    Context text{{"tags", std::string("keep")}};
    appendNestedValue(text, "tags", std::string("z"), false);
    EXPECT_EQ(std::any_cast<std::string>(text.at("tags")), "keep");

    Context nested;
    appendNestedValue(nested, "a.list", 1, false);
    EXPECT_EQ(std::any_cast<const std::vector<std::any>&>(getNestedValue(nested, "a.list")).size(),
              1u);
}

// Two Contexts at the same key merge key by key, keeping 'a.b' beside the new 'a.c', and keys only
// in the target stay; a source value that is not a Context replaces the target's, even a whole
// dictionary.
TEST(NestedValueTest, DeepMergeRecursesIntoDictionariesOnly) {
    Context target{{"a", Context{{"b", 1}}}, {"d", 3}};
    deepMerge(target, Context{{"a", Context{{"c", 2}}}});
    EXPECT_EQ(std::any_cast<int>(getNestedValue(target, "a.b")), 1);
    EXPECT_EQ(std::any_cast<int>(getNestedValue(target, "a.c")), 2);
    EXPECT_EQ(std::any_cast<int>(target.at("d")), 3);

    deepMerge(target, Context{{"a", 5}});
    EXPECT_EQ(std::any_cast<int>(target.at("a")), 5);
}

// Only a string (as one element) and a vector of strings come back as lists; an empty std::any or
// an int gives an empty list.
TEST(EnsureListTest, AcceptsTextAndListsOnly) {
    EXPECT_EQ(ensureList(std::string("a")), Strings{"a"});
    EXPECT_EQ(ensureList(Strings{"a", "b"}), (Strings{"a", "b"}));
    EXPECT_EQ(ensureList(std::any{}), Strings{});
    EXPECT_EQ(ensureList(3), Strings{});
}

// As with reading by std::getline: a separator at the end opens no further piece, an empty text
// gives none, and ',' gives one empty piece.
TEST(StringTest, SplitFollowsGetline) {
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"a,,b", {"a", "", "b"}}, {"a,", {"a"}}, {",a", {"", "a"}},
        {",", {""}},              {"", {}},      {"abc", {"abc"}},
        {"a,,", {"a", ""}},
    };
    for (const auto& [text, parts] : cases) EXPECT_EQ(splitString(text, ','), parts) << text;
}

TEST(StringTest, Join) {
    EXPECT_EQ(joinStrings({}, "/"), "");
    EXPECT_EQ(joinStrings({"a"}, "/"), "a");
    EXPECT_EQ(joinStrings({"a", "", "b"}, "::"), "a::::b");
}

// Only ASCII letters change case; UTF-8 bytes pass through untouched. toTitle upper-cases a letter
// at the start or after a non-letter and lower-cases the rest, so 'wORLD' becomes 'World'.
TEST(StringTest, CaseConversionIsAsciiOnly) {
    const std::string utf8 = "\xC3\x89t\xC3\xA9";  // "Été"
    EXPECT_EQ(toLower("MiXeD-09"), "mixed-09");
    EXPECT_EQ(toUpper("MiXeD-09"), "MIXED-09");
    EXPECT_EQ(toLower(utf8), "\xC3\x89t\xC3\xA9");
    EXPECT_EQ(toUpper(utf8), "\xC3\x89T\xC3\xA9");
    EXPECT_EQ(toTitle("hello_wORLD-x y"), "Hello_World-X Y");
    EXPECT_EQ(toTitle("a\tb\nc"), "A\tB\nC");
    EXPECT_EQ(toTitle(""), "");

    // A Latin-1 process locale would map 0xC9 under <cctype>; these must not.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    // The text setlocale returns can be overwritten by its next call, so it is copied first; the
    // locale is process-wide, so it is restored for the tests that follow.
    const std::string saved = previous != nullptr ? previous : "C";
    std::setlocale(LC_CTYPE, "C.UTF-8");
    EXPECT_EQ(toLower(std::string(1, '\xC9')), std::string(1, '\xC9'));
    std::setlocale(LC_CTYPE, saved.c_str());
}

// Patterns match the whole text regardless of case; '?' takes exactly one character and '*' any
// run, empty included, so '*a' needs the text to end in 'a' and '*' matches an empty text.
TEST(GlobMatchTest, Table) {
    struct Case {
        std::string pattern;
        std::string text;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"*.JSON", "x.json", true}, {"a?c", "abbc", false}, {"", "", true},
        {"", "a", false},           {"*a", "*ba", false},   {"*a", "xba", true},
        {"*", "", true},            {"**", "", true},       {"?", "", false},
        {"a*b*c", "aXbYc", true},   {"a*b*c", "aXbY", false}, {"shot_v???.exr", "SHOT_V001.EXR", true},
        {"*_v*", "a_b_v1", true},   {"abc", "ab", false},   {"ab", "abc", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(globMatch(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
    }
}

// ${NAME} is replaced by the variable's value, or by nothing when unset, and the result is scanned
// again, so TARVO_TEST_A yields '1' through TARVO_TEST_B. '${}' and a reference with no closing
// brace stay as written.
TEST(EnvironmentTest, ExpandsReferencesRepeatedly) {
    setenv("TARVO_TEST_HOME", "/home/u", 1);
    setenv("TARVO_TEST_A", "${TARVO_TEST_B}", 1);
    setenv("TARVO_TEST_B", "1", 1);
    unsetenv("TARVO_TEST_UNSET");
    EXPECT_EQ(expandEnvironmentVariables("${TARVO_TEST_HOME}/x"), "/home/u/x");
    EXPECT_EQ(expandEnvironmentVariables("${TARVO_TEST_UNSET}/x"), "/x");
    EXPECT_EQ(expandEnvironmentVariables("${TARVO_TEST_A}"), "1");
    EXPECT_EQ(expandEnvironmentVariables("${}/x ${TARVO_TEST_HOME"), "${}/x ${TARVO_TEST_HOME");
    EXPECT_EQ(expandEnvironmentVariables("plain"), "plain");
}

// Expansion of a self or mutual reference must stop; the test accepts any text still starting with
// the reference, and either name of the cycle.
TEST(EnvironmentTest, SelfReferenceTerminates) {
    setenv("TARVO_TEST_SELF", "${TARVO_TEST_SELF}x", 1);
    setenv("TARVO_TEST_P", "${TARVO_TEST_Q}", 1);
    setenv("TARVO_TEST_Q", "${TARVO_TEST_P}", 1);
    const std::string self = expandEnvironmentVariables("${TARVO_TEST_SELF}");
    EXPECT_EQ(self.rfind("${TARVO_TEST_SELF}", 0), 0u);
    const std::string cycle = expandEnvironmentVariables("<${TARVO_TEST_P}>");
    EXPECT_TRUE(cycle == "<${TARVO_TEST_P}>" || cycle == "<${TARVO_TEST_Q}>") << cycle;
}

// No environment variable's name holds '=' or NUL, so a reference whose name
// does is unset, whichever way the values are looked up (the C library's
// look-up would answer "v" for FOO=k where FOO is "k=v", and end a name at NUL).
TEST(EnvironmentTest, ANameHoldingEqualsOrNulIsUnset) {
    setenv("TARVO_TEST_EQ", "k=v", 1);
    setenv("TARVO_TEST_NUL", "v", 1);
    const std::string nul(1, '\0');
    // The same environment as a map, plus a key 'TARVO_TEST_EQ=k' that no environment variable can
    // have; the map look-up must still treat it as unset.
    const std::unordered_map<std::string, std::string> copy = {
        {"TARVO_TEST_EQ", "k=v"}, {"TARVO_TEST_NUL", "v"}, {"TARVO_TEST_EQ=k", "w"}};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/${TARVO_TEST_EQ=k}/", "//"},
        {"/${TARVO_TEST_EQ=}/", "//"},
        {"/${TARVO_TEST_NUL" + nul + "x}/", "//"},
        {"/${TARVO_TEST_NUL" + nul + "}/", "//"},
        {"/${TARVO_TEST_EQ}/${TARVO_TEST_NUL}/", "/k=v/v/"},
    };
    for (const auto& [text, expanded] : cases) {
        EXPECT_EQ(expandEnvironmentVariables(text), expanded) << text;
        // Both look-ups, the process environment and the map, must give the same answers.
        EXPECT_EQ(expandEnvironmentVariables(text, copy), expanded) << text;
    }
}

// The expansion as a search for \$\{([^}]+)\} defines it, one reference per pass.
std::string expandedByRegex(std::string text) {
    // [^}]+ rejects '${}' and ends a name at the first '}'.
    static const std::regex reference(R"(\$\{([^}]+)\})");
    std::smatch match;
    // Each pass replaces the leftmost reference and searches again from the start, so substituted
    // values expand too; the 256-pass cap ends self-references.
    for (int pass = 0; pass < 256 && std::regex_search(text, match, reference); ++pass) {
        const char* value = std::getenv(match.str(1).c_str());
        text = match.prefix().str() + (value != nullptr ? value : "") + match.suffix().str();
    }
    return text;
}

TEST(EnvironmentTest, ReferencesAsTheSearchFindsThem) {
    setenv("A", "[${B}]", 1);
    setenv("B", "b", 1);
    // A variable named '}' that no reference can name, since a name ends at the first '}'.
    setenv("}", "brace", 1);
    unsetenv("C");
    test_support::RandomText random;
    // 20000 texts that RandomText builds from these characters are expanded both ways and must
    // agree.
    for (int i = 0; i < 20000; ++i) {
        const std::string text = random("${}ABC\n", 12);
        EXPECT_EQ(expandEnvironmentVariables(text), expandedByRegex(text)) << text;
    }
}

// Discovery expands root paths: a long value must expand, not exhaust a stack.
TEST(EnvironmentTest, LongValuesExpand) {
    // Two 50000-character values in one text, and an unclosed reference of the same length, which
    // is kept as written.
    const std::string value(50000, 'r');
    setenv("TARVO_TEST_LONG", value.c_str(), 1);
    EXPECT_EQ(expandEnvironmentVariables("/${TARVO_TEST_LONG}/${TARVO_TEST_LONG}"), "/" + value + "/" + value);
    const std::string unclosed = "${" + value;
    EXPECT_EQ(expandEnvironmentVariables(unclosed), unclosed);
}

// Each key replaces all its occurrences, one key after another with 'a' before 'b', so a value
// holding '{b}' is filled in later while one holding '{a}' is not, and a value naming its own key
// is left as written.
TEST(FormatWithVarsTest, ReplacesEveryOccurrenceInKeyOrder) {
    EXPECT_EQ(formatWithVars("{a}-{a}", {{"a", "1"}}), "1-1");
    EXPECT_EQ(formatWithVars("{a}", {{"a", "{b}"}, {"b", "2"}}), "2");
    EXPECT_EQ(formatWithVars("{b}", {{"a", "x"}, {"b", "{a}"}}), "{a}");
    EXPECT_EQ(formatWithVars("{a}", {{"a", "{a}{a}"}}), "{a}{a}");
    EXPECT_EQ(formatWithVars("{missing}", {{"a", "1"}}), "{missing}");
}

}  // namespace
}  // namespace tarvo::core

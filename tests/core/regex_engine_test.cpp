// Tests RegexEngine: caching, groups, errors and bounds.

#include <gtest/gtest.h>

#include "regex_engine.h"
#include "tarvo/blocking_work.h"

namespace tarvo::core {
namespace {

// The error a pattern or a match raised: its code and text, or nothing.
struct Raised {
    std::optional<std::regex_constants::error_type> code;
    std::string what;
};

template <typename Call>
Raised raisedBy(Call call) {
    try {
        call();
    } catch (const std::regex_error& error) {
        return {error.code(), error.what()};
    }
    return {};
}

TEST(RegexEngineTest, CompilesOncePerPatternAndFlags) {
    RegexEngine engine;
    EXPECT_TRUE(engine.match("v(\\d+)", "v12"));
    EXPECT_TRUE(engine.match("v(\\d+)", "v13"));
    EXPECT_EQ(engine.size(), 1u);
    EXPECT_FALSE(engine.match("v(\\d+)", "V12"));
    EXPECT_TRUE(engine.match("v(\\d+)", "V12", kRegexCaseless));
    EXPECT_TRUE(engine.search("v(\\d+)", "x_v12"));
    EXPECT_EQ(engine.size(), 3u);
}

TEST(RegexEngineTest, RemembersTheCompileError) {
    RegexEngine engine;
    const Raised first = raisedBy([&] { engine.match("ab[", "ab"); });
    EXPECT_TRUE(engine.search("x", "x"));
    const Raised again = raisedBy([&] { engine.match("ab[", "ab"); });
    ASSERT_TRUE(first.code);
    EXPECT_EQ(*first.code, std::regex_constants::error_brack);
    EXPECT_FALSE(first.what.empty());
    EXPECT_EQ(again.code, first.code);
    EXPECT_EQ(again.what, first.what);
    EXPECT_EQ(engine.size(), 2u);
}

// What is prepared is compiled then, once; a pattern that does not compile
// raises only where it is used.
TEST(RegexEngineTest, PreparedPatternsCompileNothingLater) {
    RegexEngine engine;
    engine.prepareMatch("v(\\d+)");
    engine.prepareSearch("v(\\d+)", kRegexCaseless);
    engine.prepareMatch("ab[");
    EXPECT_EQ(engine.size(), 3u);
    RegexMatch match;
    const std::string version = "v12";
    EXPECT_TRUE(engine.match("v(\\d+)", version, kRegexCaseSensitive, &match));
    EXPECT_EQ(match.str(1), "12");
    const std::string name = "shot_V7.exr";
    EXPECT_TRUE(engine.search("v(\\d+)", name, kRegexCaseless, &match));
    EXPECT_EQ(match.str(1), "7");
    EXPECT_EQ(raisedBy([&] { engine.match("ab[", "ab"); }).code, std::regex_constants::error_brack);
    EXPECT_EQ(engine.size(), 3u);
}

void* enterRegion() { return nullptr; }
void leaveRegion(void*) {}

// Inside a region a pattern compiles without the JIT, whose lock a fork could
// leave held: the interpreter gives the same answers under the same bounds.
TEST(RegexEngineTest, PatternsFirstCompiledInARegionAnswerAlike) {
    struct Case {
        std::string pattern;
        std::string subject;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"shot_v(.*)\\.exr", "shot_v012.exr", true},
        {"v(\\d+)", "shot_v2_v9.exr", false},
        {"(a|b)(c)?\\2", "ab", false},
        {"((a|b))+", std::string(5000, 'a'), true},
        {"(a+)+b", std::string(26, 'a') + "cb", true},
    };
    const auto answer = [](RegexEngine& engine, const Case& c) {
        RegexMatch match;
        std::string groups;
        const Raised raised = raisedBy([&] {
            const bool found = c.whole ? engine.match(c.pattern, c.subject, kRegexCaseSensitive, &match)
                                       : engine.search(c.pattern, c.subject, kRegexCaseSensitive, &match);
            groups = found ? std::to_string(match.position(0)) + ":" + match.str(1) : "none";
        });
        return raised.code ? "raised " + std::to_string(*raised.code) : groups;
    };
    RegexEngine outside;
    RegexEngine inside;
    BlockingWork::setHooks({&enterRegion, &leaveRegion});
    for (const Case& c : cases) {
        const std::string expected = answer(outside, c);
        const BlockingWork region;
        EXPECT_EQ(answer(inside, c), expected) << c.pattern;
    }
    BlockingWork::setHooks({});
}

TEST(RegexEngineTest, WholeMatchAndSearch) {
    struct Case {
        std::string pattern;
        std::string subject;
        bool whole;
        bool found;
    };
    const std::vector<Case> cases = {
        {"b", "abc", false, true},
        {"a|ab", "ab", true, true},         // a later alternative completes the whole match
        {"^/proj/", "/proj/a", false, true},
        {"^b", "ab", false, false},
        {"a+/x$", std::string(300000, 'a') + "/x", true, true},
        {"/x$", std::string(300000, 'a') + "/x", false, true},
        {"([a-z][a-z0-9_]*)", std::string(300000, 'a'), true, true},
        {"([a-z][a-z0-9_]*)", std::string(300000, 'a') + "!", false, true},
        {"[0-9]", std::string(300000, 'a'), false, false},
    };
    RegexEngine engine;
    for (const Case& c : cases) {
        EXPECT_EQ(engine.match(c.pattern, c.subject), c.whole) << c.pattern;
        EXPECT_EQ(engine.search(c.pattern, c.subject), c.found) << c.pattern;
    }
}

TEST(RegexEngineTest, GroupsTellUnsetFromEmpty) {
    RegexEngine engine;
    RegexMatch match;
    const std::string b = "b";
    ASSERT_TRUE(engine.match("(a)|(b)(c*)", b, kRegexCaseSensitive, &match));
    ASSERT_EQ(match.size(), 4u);
    EXPECT_FALSE(match.matched(1));
    EXPECT_EQ(match.str(1), "");
    EXPECT_EQ(match.position(1), std::string::npos);
    EXPECT_TRUE(match.matched(2));
    EXPECT_TRUE(match.matched(3));
    EXPECT_EQ(match.str(3), "");
    EXPECT_EQ(match.position(3), 1u);
    EXPECT_FALSE(match.matched(4));

    // Trailing groups that took no part are unset too.
    const std::string x = "--x--";
    ASSERT_TRUE(engine.search("x(y)?(z)?", x, kRegexCaseSensitive, &match));
    EXPECT_EQ(match.size(), 3u);
    EXPECT_EQ(match.position(0), 2u);
    EXPECT_EQ(match.length(0), 1u);
    EXPECT_FALSE(match.matched(1));
    EXPECT_FALSE(match.matched(2));
}

// One match object read after matches of many groups and of few.
TEST(RegexEngineTest, GroupsOfManyAndFewInOneMatch) {
    RegexEngine engine;
    RegexMatch match;
    const std::string letters = "abcdefghij";
    ASSERT_TRUE(engine.match("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", letters, kRegexCaseSensitive, &match));
    ASSERT_EQ(match.size(), 11u);
    EXPECT_EQ(match.str(10), "j");
    EXPECT_EQ(match.position(9), 8u);
    const std::string v7 = "v7";
    ASSERT_TRUE(engine.match("v(\\d)", v7, kRegexCaseSensitive, &match));
    ASSERT_EQ(match.size(), 2u);
    EXPECT_EQ(match.str(1), "7");
    ASSERT_TRUE(engine.match("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", letters, kRegexCaseSensitive, &match));
    EXPECT_EQ(match.str(0), letters);
}

// Patterns of plain characters are compared as text; the answers are those of
// the same pattern run by the matcher (a group around it keeps it from being
// taken as plain text).
TEST(RegexEngineTest, PlainPatternsAnswerAsTheMatcherDoes) {
    const std::vector<std::string> patterns = {"seq", "Plates", "a-b", "x=1,y:2", "v_01"};
    const std::vector<std::string> variants = {"", "\n", "s", "SEQ", "PLATES", "plates", "A-B", "X=1,Y:2", "V_01"};
    RegexEngine engine;
    for (const std::string& pattern : patterns) {
        std::vector<std::string> subjects = {pattern, pattern + "\n", pattern + "x", pattern.substr(1)};
        subjects.insert(subjects.end(), variants.begin(), variants.end());
        for (const std::string& subject : subjects) {
            for (unsigned flags : {unsigned{kRegexCaseSensitive}, unsigned{kRegexCaseless}}) {
                SCOPED_TRACE(pattern + " / " + subject + " / " + std::to_string(flags));
                RegexMatch plain;
                RegexMatch matched;
                const bool found = engine.match(pattern, subject, flags, &plain);
                EXPECT_EQ(found, engine.match("(?:" + pattern + ")", subject, flags, &matched));
                if (!found) continue;
                EXPECT_EQ(plain.size(), 1u);
                EXPECT_EQ(plain.str(0), matched.str(0));
            }
        }
    }
}

// The options that make PCRE2 read a pattern as ECMAScript does.
TEST(RegexEngineTest, ReadsPatternsAsEcmaScript) {
    struct Case {
        std::string pattern;
        std::string subject;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"[]a", "a", false},            // an empty class matches nothing
        {"[^]", "\n", true},            // its complement anything
        {"\\u0041\\x42", "AB", true},   // \uhhhh and \xhh
        {"(a)?\\1b", "b", true},        // a reference to an unset group matches empty
        {"a$", "a\n", false},           // "$" at the very end only
        {"a.b", "a\rb", false},         // "." stops at line breaks
        {"a.b", "a\nb", false},
        {"a.b", "a\tb", true},
        {"\\s", "\v", true},
        {"\\w+", "\xc3\xa9", false},    // bytes, not UTF-8 characters
        {"(*UTF)a", "a", false},        // UTF mode cannot be asked for
    };
    RegexEngine engine;
    for (const Case& c : cases) {
        bool matches = false;
        try {
            matches = engine.match(c.pattern, c.subject);
        } catch (const std::regex_error&) {
        }
        EXPECT_EQ(matches, c.matches) << c.pattern;
    }
}

TEST(RegexEngineTest, CasePrefixOnlyWhenAsked) {
    RegexEngine engine;
    EXPECT_TRUE(engine.match("(?i)abc", "ABC", kRegexCasePrefix));
    EXPECT_TRUE(engine.match("abc", "ABC", kRegexCasePrefix | kRegexCaseless));
    EXPECT_FALSE(engine.match("abc", "ABC", kRegexCasePrefix));
    RegexMatch match;
    const std::string v7 = "V7";
    ASSERT_TRUE(engine.match("(?i)v(\\d+)", v7, kRegexCasePrefix, &match));
    EXPECT_EQ(match.size(), 2u);
    EXPECT_EQ(match.str(1), "7");
}

// Patterns and subjects that make a backtracking matcher run for minutes or
// overflow its stack: each gives up with a std::regex_error.
TEST(RegexEngineTest, BoundedWorkAndMemory) {
    struct Case {
        std::string pattern;
        std::string subject;
        std::regex_constants::error_type code;
    };
    const std::vector<Case> cases = {
        {"a**b", std::string(22, 'a'), std::regex_constants::error_badrepeat},
        {"(a+)+b", std::string(26, 'a') + "cb", std::regex_constants::error_complexity},
        {"(x+x+)+y", std::string(30, 'x') + "yz", std::regex_constants::error_complexity},
        {"((((a|b))))+", std::string(200000, 'a'), std::regex_constants::error_stack},
        {"(a|b)+", std::string(1 << 20, 'a'), std::regex_constants::error_stack},
    };
    RegexEngine engine;
    for (const Case& c : cases) {
        const Raised raised = raisedBy([&] { engine.match(c.pattern, c.subject); });
        ASSERT_TRUE(raised.code) << c.pattern;
        EXPECT_EQ(*raised.code, c.code) << c.pattern << ": " << raised.what;
    }
}

// Past the JIT's small stack the interpreter finishes the match under the heap limit.
TEST(RegexEngineTest, DeepMatchesOutgrowTheJitStack) {
    RegexEngine engine;
    RegexMatch match;
    const std::string subject(5000, 'a');
    ASSERT_TRUE(engine.match("((a|b))+", subject, kRegexCaseSensitive, &match));
    EXPECT_EQ(match.str(1), "a");
    EXPECT_EQ(match.position(1), subject.size() - 1);
    EXPECT_FALSE(engine.match("((a|b))+", subject + "c"));
}

}  // namespace
}  // namespace tarvo::core

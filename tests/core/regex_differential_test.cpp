// Tests RegexEngine against std::regex on generated patterns and subjects.

// The regex engine against std::regex in the ECMAScript grammar, which it
// replaced: every pattern that the tests, examples and fuzz corpora hold, on
// subjects drawn from the pattern itself, gives the same match and the same
// groups wherever std::regex finishes. Standard libraries answer some patterns
// differently (libstdc++ and libc++ are both listed below): there the engine's
// answer is fixed here, and only what every library agrees on is compared.
#include <gtest/gtest.h>

#include <json/value.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "common/random_text.h"
#include "regex_engine.h"
#include "tarvo/schema/json5_reader.h"

namespace tarvo::core {
namespace {

namespace fs = std::filesystem;
using test_support::RandomText;
using test_support::shown;

const fs::path kProjectDir = fs::path(TARVO_TEST_DATA_DIR).parent_path().parent_path();

// Patterns that live in C++ and Python sources rather than schema files, the
// segmenters' location patterns, the hostile patterns that the engine bounds,
// and probes of the ECMAScript features the engine's options provide.
const std::vector<std::string> kWrittenPatterns = {
    "(?i)k=(\\w+)", "(sh)(\\d+)", "a=(.*)", "b=(.*)", "c(\\d+)", "q(.*)", "(x)", "(x|y)",
    "V(\\d+)", "[a-z]+", "\\?(.*)", "b(\\d+)", "n=\\w+", "p(.*)", "r(\\d+)", "rev(\\d+)",
    "sh(\\d+)", "v(\\d+)", "v\\d+", "v(\\d+)?", "r(-?\\d+)", "(\\w+)_(\\d+)", "take_(.*)\\.exr",
    "a\\.b_v(.*)\\[x\\]%TAG%", "(?!)", "(?i)\\.exr$", "(?i)/projects/", "sh.*", "^/decoys/",
    "(?:[A-Za-z]:[/\\\\]|/).*", "\\?(.+)", "([a-zA-Z0-9\\-_+]+)://([^?]+)(\\?.*)?",
    "([a-zA-Z0-9\\-_+]+)://([^?]*)",
    "(a+)+b", "(x+x+)+y", "((((a|b))))+", "(a|aa)+$", "(.*)_(.*)_(.*)",
    "[]", "[^]", "\\u0041(\\x42)", "(a)\\1b", "(?:(a)|b)+", "(a*)*", "(a|ab)(c|bcd)(d*)",
    "a$", "^a", "\\bfoo\\b", "\\Bx", "(?=ab)a", "(?!b)\\w", "a{2,3}", "a{2,}?b", "x*?y", "[\\d.-]+",
    "[^/]+/([^/]*)", "\\s+", "\\S\\W\\D", "[\\b]", "\\t\\n", "(a)(b)?(c)?", "a.c", "[A-Z]+",
};

void collectPatterns(const Json::Value& value, bool underFilters, std::set<std::string>& patterns) {
    if (value.isObject()) {
        for (const std::string& key : value.getMemberNames()) {
            const Json::Value& member = value[key];
            if ((key == "pattern" || key == "version_pattern" || underFilters) && member.isString()) {
                patterns.insert(member.asString());
            }
            collectPatterns(member, underFilters || key == "context_filters", patterns);
        }
    } else if (value.isArray()) {
        for (const Json::Value& element : value) collectPatterns(element, underFilters, patterns);
    }
}

// Every pattern of the schema files, JSON5 documents and fuzz seeds in the tree.
std::set<std::string> corpusPatterns() {
    std::set<std::string> patterns(kWrittenPatterns.begin(), kWrittenPatterns.end());
    for (const char* dir : {"tests/data", "examples", "fuzz/corpus"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kProjectDir / dir)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream stream(entry.path(), std::ios::binary);
            Json::Value document;
            std::string error;
            if (parseJson5(stream, document, &error, 100)) collectPatterns(document, false, patterns);
        }
    }
    return patterns;
}

// Texts the pattern matches, drawn at random from its own syntax: literals,
// classes, escapes, groups, alternatives and quantifiers. Syntax it does not
// know leaves it without a sample; random texts cover those patterns.
class SubjectSampler {
public:
    SubjectSampler(std::string_view pattern, RandomText& random) : pattern_(pattern), random_(random) {}

    std::optional<std::string> operator()() {
        at_ = 0;
        groups_.clear();
        usable_ = true;
        std::string text = alternatives();
        if (!usable_ || at_ != pattern_.size()) return std::nullopt;
        return text;
    }

private:
    static constexpr std::string_view kPrintable =
        " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\t";

    bool more() const { return at_ < pattern_.size(); }
    char peek() const { return pattern_[at_]; }

    std::string alternatives() {
        std::vector<std::string> branches{sequence()};
        while (more() && peek() == '|') {
            ++at_;
            branches.push_back(sequence());
        }
        return branches[random_.below(branches.size())];
    }

    std::string sequence() {
        std::string text;
        while (usable_ && more() && peek() != '|' && peek() != ')') {
            const std::size_t start = at_;
            std::string piece = atom();
            auto [least, most] = quantifier();
            const std::size_t after = at_;
            const std::size_t times = least + random_.below(most - least + 1);
            for (std::size_t n = 0; n < times; ++n) {
                if (n > 0) {
                    at_ = start;
                    piece = atom();
                }
                text += piece;
            }
            at_ = after;
        }
        return text;
    }

    std::pair<std::size_t, std::size_t> quantifier() {
        std::pair<std::size_t, std::size_t> range{1, 1};
        if (!more()) return range;
        const char c = peek();
        if (c == '*') range = {0, 3};
        else if (c == '+') range = {1, 3};
        else if (c == '?') range = {0, 1};
        else if (c == '{') return braces();
        else return range;
        ++at_;
        if (more() && peek() == '?') ++at_;
        return range;
    }

    std::pair<std::size_t, std::size_t> braces() {
        const std::size_t close = pattern_.find('}', at_);
        if (close == std::string_view::npos) return {1, 1};
        const std::string inside(pattern_.substr(at_ + 1, close - at_ - 1));
        std::size_t least = 0;
        std::size_t most = 0;
        char comma = 0;
        const int read = std::sscanf(inside.c_str(), "%zu%c%zu", &least, &comma, &most);
        if (read == 1) most = least;
        else if (read == 2 && comma == ',') most = least + 2;
        else if (read != 3 || comma != ',' || most < least) return {1, 1};
        at_ = close + 1;
        if (more() && peek() == '?') ++at_;
        return {least, std::min(most, least + 3)};
    }

    std::string atom() {
        const char c = peek();
        ++at_;
        switch (c) {
            case '(': return group();
            case '[': return oneOf(characterClass());
            case '.': return oneOf(std::string(kPrintable.substr(0, kPrintable.size() - 1)));
            case '\\': return escape();
            case '^':
            case '$': return {};
            case '*':
            case '+':
            case '?':
                usable_ = false;
                return {};
            default: return std::string(1, c);
        }
    }

    std::string group() {
        bool capturing = true;
        bool lookahead = false;
        if (pattern_.substr(at_, 2) == "?:") {
            capturing = false;
            at_ += 2;
        } else if (pattern_.substr(at_, 2) == "?=" || pattern_.substr(at_, 2) == "?!") {
            lookahead = true;
            at_ += 2;
        } else if (more() && peek() == '?') {
            usable_ = false;
            return {};
        }
        const std::size_t index = groups_.size();
        if (capturing) groups_.emplace_back();
        std::string text = alternatives();
        if (!more() || peek() != ')') {
            usable_ = false;
            return {};
        }
        ++at_;
        if (capturing) groups_[index] = text;
        return lookahead ? std::string() : text;
    }

    std::string escape() {
        if (!more()) {
            usable_ = false;
            return {};
        }
        const char c = peek();
        ++at_;
        if (c >= '1' && c <= '9') {
            const std::size_t group = static_cast<std::size_t>(c - '1');
            return group < groups_.size() ? groups_[group] : std::string();
        }
        if (c == 'u' || c == 'x') return std::string(1, static_cast<char>(hex(c == 'u' ? 4 : 2)));
        if (c == 'b' || c == 'B') return {};
        const std::string members = escapedClass(c);
        return members.empty() ? std::string(1, c) : oneOf(members);
    }

    int hex(std::size_t digits) {
        const std::string text(pattern_.substr(at_, digits));
        at_ += digits;
        return static_cast<int>(std::strtol(text.c_str(), nullptr, 16));
    }

    static bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    // The members of \d \w \s, of their complements, and of control escapes.
    static std::string escapedClass(char c) {
        std::string members;
        auto keep = [&](auto accepts) {
            for (const char m : kPrintable) {
                if (accepts(m)) members += m;
            }
        };
        switch (c) {
            case 'd': keep([](char m) { return m >= '0' && m <= '9'; }); break;
            case 'D': keep([](char m) { return !(m >= '0' && m <= '9'); }); break;
            case 'w': keep(isWordCharacter); break;
            case 'W': keep([](char m) { return !isWordCharacter(m); }); break;
            case 's': return " \t";
            case 'S': keep([](char m) { return m != ' ' && m != '\t'; }); break;
            case 't': return "\t";
            case 'n': return "\n";
            case 'r': return "\r";
            default: break;
        }
        return members;
    }

    std::string characterClass() {
        const bool negated = more() && peek() == '^';
        if (negated) ++at_;
        std::string members;
        while (more() && peek() != ']') {
            char first = peek();
            ++at_;
            if (first == '\\' && more()) {
                const char escaped = peek();
                ++at_;
                const std::string set = escapedClass(escaped);
                if (escaped == 'b') first = '\b';
                else if (!set.empty() && set.size() > 1) {
                    members += set;
                    continue;
                } else first = set.empty() ? escaped : set[0];
            }
            if (at_ + 1 < pattern_.size() && peek() == '-' && pattern_[at_ + 1] != ']') {
                char last = pattern_[at_ + 1];
                at_ += 2;
                if (last == '\\' && more()) last = pattern_[at_++];
                for (int m = first; m <= last; ++m) members += static_cast<char>(m);
            } else {
                members += first;
            }
        }
        if (!more()) {
            usable_ = false;
            return {};
        }
        ++at_;
        if (!negated) return members;
        std::string complement;
        for (const char m : kPrintable) {
            if (members.find(m) == std::string::npos) complement += m;
        }
        return complement;
    }

    std::string oneOf(const std::string& members) {
        if (members.empty()) {
            // Nothing can match here; the text stands as a near miss.
            return {};
        }
        return std::string(1, members[random_.below(members.size())]);
    }

    std::string_view pattern_;
    RandomText& random_;
    std::size_t at_ = 0;
    std::vector<std::string> groups_;
    bool usable_ = true;
};

// Samples of the pattern, each also changed by one character, and random texts
// over the pattern's own characters and a few that patterns treat specially.
std::vector<std::string> subjectsFor(const std::string& pattern, RandomText& random) {
    std::string alphabet = pattern + "aZ09_-./ \t\n\r";
    std::vector<std::string> subjects = {""};
    SubjectSampler sample(pattern, random);
    for (int i = 0; i < 40; ++i) {
        const auto text = sample();
        if (!text) break;
        subjects.push_back(*text);
        std::string changed = *text;
        const std::size_t at = changed.empty() ? 0 : random.below(changed.size());
        switch (random.below(3)) {
            case 0: if (!changed.empty()) changed.erase(at, 1); break;
            case 1: changed.insert(at, 1, alphabet[random.below(alphabet.size())]); break;
            default: if (!changed.empty()) changed[at] = alphabet[random.below(alphabet.size())]; break;
        }
        subjects.push_back(changed);
    }
    for (int i = 0; i < 40; ++i) subjects.push_back(random(alphabet, 10));
    return subjects;
}

struct Group {
    bool matched = false;
    std::size_t position = 0;
    std::size_t length = 0;
    bool operator==(const Group& other) const {
        return matched == other.matched && (!matched || (position == other.position && length == other.length));
    }
};

// A match's outcome: none, or every group; or the error text when one was raised.
struct Outcome {
    bool raised = false;
    bool found = false;
    std::vector<Group> groups;
    bool operator==(const Outcome& other) const {
        return raised == other.raised && found == other.found && groups == other.groups;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    if (outcome.raised) return out << "error";
    if (!outcome.found) return out << "no match";
    out << "match";
    for (const Group& group : outcome.groups) {
        if (group.matched) out << " [" << group.position << "," << group.length << ")";
        else out << " unset";
    }
    return out;
}

Outcome standardOutcome(const std::regex& regex, const std::string& subject, bool whole) {
    Outcome outcome;
    std::smatch match;
    try {
        outcome.found =
            whole ? std::regex_match(subject, match, regex) : std::regex_search(subject, match, regex);
    } catch (const std::regex_error&) {
        outcome.raised = true;
        return outcome;
    }
    if (!outcome.found) return outcome;
    for (std::size_t i = 0; i < match.size(); ++i) {
        if (!match[i].matched) {
            outcome.groups.push_back({});
        } else {
            outcome.groups.push_back({true, static_cast<std::size_t>(match[i].first - subject.begin()),
                                      static_cast<std::size_t>(match[i].length())});
        }
    }
    return outcome;
}

Outcome engineOutcome(RegexEngine& engine, const std::string& pattern, const std::string& subject,
                      unsigned flags, bool whole) {
    Outcome outcome;
    RegexMatch match;
    try {
        outcome.found = whole ? engine.match(pattern, subject, flags, &match)
                              : engine.search(pattern, subject, flags, &match);
    } catch (const std::regex_error&) {
        outcome.raised = true;
        return outcome;
    }
    if (!outcome.found) return outcome;
    for (std::size_t i = 0; i < match.size(); ++i) {
        outcome.groups.push_back({match.matched(i), match.position(i), match.length(i)});
    }
    return outcome;
}

// Where the engine differs from std::regex, of libstdc++ or of libc++, or the
// two libraries differ from each other. The engine's answer is what it must
// give, whichever library the test is built with; std::regex must give the
// answer listed for its library, so the list stays true.
struct Difference {
    std::string pattern;
    std::string subject;
    bool whole;
    std::string engine;     // the engine's outcome
    std::string libstdcxx;  // std::regex's, in GCC's library
    std::string libcxx;     // std::regex's, in LLVM's library
    std::string why;
};

const std::vector<Difference> kDifferences = {
    {"a**b", "aab", true, "error", "match [0,3)", "error",
     "a quantifier on a quantifier is refused, as ECMAScript and libc++ refuse it; libstdc++ reads a "
     "quantified group and backtracks without end over it"},
    {"x{1}{2}", "xx", true, "error", "match [0,2)", "error", "the same for counted quantifiers"},
    {"(a)?\\1b", "ab", false, "match [1,1) unset", "no match", "no match",
     "a reference to a group that took no part matches empty, as ECMAScript says; both libraries fail it"},
    {"(a)|\\1b", "b", true, "match [0,1) unset", "no match", "no match", "the same, in another alternative"},
    {"(?i)a", "A", true, "match [0,1)", "error", "error",
     "inline options are PCRE2 syntax (a stored pattern's leading \"(?i)\" is removed before either sees it)"},
    {"(?<=a)b", "ab", false, "match [1,1)", "error", "error",
     "look-behind, named groups, comments, verbs and \\p{..} are PCRE2 syntax"},
    {"a{", "a{", true, "match [0,2)", "error", "error", "a brace that starts no quantifier is a literal"},
    {"a{,3}", "a{,3}", true, "match [0,5)", "error", "error", "the same"},
    {"\\h", "h", true, "no match", "match [0,1)", "error",
     "\\h \\H \\N \\R \\e \\Z \\K \\Q..\\E are PCRE2 escapes; libstdc++ reads the letter itself, "
     "libc++ refuses the escape"},
    {"\\v", "\n", true, "match [0,1)", "no match", "no match",
     "\\v is vertical white space, not the vertical tab alone"},
    {"\\B", "a\r\n9", false, "no match", "match [2,0)", "match [2,0)",
     "a search that fails at a CR LF pair resumes after the LF, a consequence of \".\" stopping at CR"},
    {"(?:(a)|b)+", "ab", true, "match [0,2) [0,1)", "match [0,2) [0,1)", "match [0,2) unset",
     "a group inside a repeated group keeps what an earlier repetition captured when a later one does "
     "not take it (as in Perl and libstdc++); ECMAScript and libc++ clear it at each repetition"},
    {"(?:(a)|b)+", "+abb", false, "match [1,3) [1,1)", "match [1,3) [1,1)", "match [1,3) unset",
     "the same, in a search"},
};

// The outcome of a pattern under std::regex, its compilation included.
Outcome standardOutcome(const std::string& pattern, const std::string& subject, bool whole) {
    try {
        return standardOutcome(std::regex(pattern), subject, whole);
    } catch (const std::regex_error&) {
        Outcome raised;
        raised.raised = true;
        return raised;
    }
}

std::string text(const Outcome& outcome) {
    std::ostringstream out;
    out << outcome;
    return out.str();
}

// The std::regex answers listed for the library the test is built with; another
// library may give any of them.
std::vector<std::string> listedForThisLibrary(const Difference& d) {
#if defined(_LIBCPP_VERSION)
    return {d.libcxx};
#elif defined(__GLIBCXX__)
    return {d.libstdcxx};
#else
    return {d.libstdcxx, d.libcxx};
#endif
}

TEST(RegexDifferentialTest, DeliberateDifferences) {
    RegexEngine engine;
    for (const Difference& d : kDifferences) {
        EXPECT_EQ(text(engineOutcome(engine, d.pattern, d.subject, kRegexCaseSensitive, d.whole)), d.engine)
            << shown(d.pattern) << " on " << shown(d.subject) << ": " << d.why;
        const std::string standard = text(standardOutcome(d.pattern, d.subject, d.whole));
        const std::vector<std::string> listed = listedForThisLibrary(d);
        EXPECT_NE(std::find(listed.begin(), listed.end(), standard), listed.end())
            << shown(d.pattern) << " on " << shown(d.subject) << ": std::regex gives " << standard;
    }
}

// A group inside a repeated group, which the libraries answer differently (see
// above): it keeps the text of the last repetition that took it, and one that
// no repetition took is unset.
TEST(RegexDifferentialTest, RepeatedGroupsKeepTheirLastCapture) {
    const struct {
        std::string subject;
        bool whole;
        std::string engine;
    } cases[] = {
        {"a", true, "match [0,1) [0,1)"},     {"b", true, "match [0,1) unset"},
        {"bbb", true, "match [0,3) unset"},   {"ba", true, "match [0,2) [1,1)"},
        {"ab", true, "match [0,2) [0,1)"},    {"abb", true, "match [0,3) [0,1)"},
        {"aab", true, "match [0,3) [1,1)"},   {"bab", true, "match [0,3) [1,1)"},
        {"+abb", false, "match [1,3) [1,1)"}, {"ab+a", false, "match [0,2) [0,1)"},
        {"9b", false, "match [1,1) unset"},   {"c", false, "no match"},
    };
    RegexEngine engine;
    for (const auto& c : cases) {
        for (const unsigned flags : {kRegexCaseSensitive, kRegexCaseless}) {
            EXPECT_EQ(text(engineOutcome(engine, "(?:(a)|b)+", c.subject, flags, c.whole)), c.engine)
                << shown(c.subject) << (flags == kRegexCaseless ? " caseless" : "");
        }
    }
}

// Patterns of the corpus that compile under the engine or one library only (see above).
const std::set<std::string> kCompiledByOneOnly = {"a**b"};

// Groups of corpus patterns that one library clears at a later repetition and
// the other keeps (see kDifferences). Where std::regex sets such a group the
// engine must agree; where it leaves it unset, the engine's answer is the one
// RepeatedGroupsKeepTheirLastCapture fixes.
const std::map<std::string, std::set<std::size_t>> kGroupsClearedByOneLibrary = {{"(?:(a)|b)+", {1}}};

// Whether the engine gives std::regex's outcome, leaving out only what the
// libraries answer differently.
bool sameOutcome(const std::string& pattern, Outcome engine, const Outcome& standard) {
    const auto cleared = kGroupsClearedByOneLibrary.find(pattern);
    if (cleared != kGroupsClearedByOneLibrary.end() && engine.groups.size() == standard.groups.size()) {
        for (const std::size_t group : cleared->second) {
            if (group < standard.groups.size() && !standard.groups[group].matched) engine.groups[group] = {};
        }
    }
    return engine == standard;
}

// A pattern's subjects depend on the pattern alone: one added to the corpus
// leaves every other pattern's subjects as they were.
std::uint32_t seedOf(const std::string& pattern) {
    std::uint32_t hash = 2166136261u;
    for (const char c : pattern) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// How the library reads a stored pattern: a leading "(?i)" is no part of it.
std::pair<std::string, bool> asStored(const std::string& pattern) {
    if (pattern.rfind("(?i)", 0) == 0) return {pattern.substr(4), true};
    return {pattern, false};
}

TEST(RegexDifferentialTest, SameMatchesAndGroupsAsStdRegex) {
    const std::set<std::string> patterns = corpusPatterns();
    ASSERT_GT(patterns.size(), 100u);
    RegexEngine engine;
    std::size_t compared = 0;
    for (const std::string& stored : patterns) {
        const auto [pattern, prefixed] = asStored(stored);
        RandomText random(seedOf(stored));
        for (const bool caseless : {false, true}) {
            if (prefixed && !caseless) continue;
            auto grammar = std::regex::ECMAScript;
            if (caseless) grammar |= std::regex::icase;
            std::optional<std::regex> standard;
            try {
                standard.emplace(pattern, grammar);
            } catch (const std::regex_error&) {
            }
            const unsigned flags = caseless ? kRegexCaseless : kRegexCaseSensitive;
            // Nothing bounds a search of the empty text: an error there is the pattern's.
            const bool compiles = !engineOutcome(engine, pattern, "", flags, false).raised;
            if (standard.has_value() != compiles) {
                EXPECT_TRUE(kCompiledByOneOnly.count(pattern) != 0)
                    << shown(pattern) << " compiles under " << (compiles ? "PCRE2" : "std::regex") << " only";
                continue;
            }
            if (!standard) continue;
            for (const std::string& subject : subjectsFor(pattern, random)) {
                for (const bool whole : {true, false}) {
                    const Outcome expected = standardOutcome(*standard, subject, whole);
                    if (expected.raised) continue;
                    ++compared;
                    const Outcome answer = engineOutcome(engine, pattern, subject, flags, whole);
                    // A case that standard libraries answer differently belongs in kDifferences.
                    EXPECT_TRUE(sameOutcome(pattern, answer, expected))
                        << shown(pattern) << (caseless ? " caseless" : "") << (whole ? " whole " : " search ")
                        << shown(subject) << ": engine " << answer << ", std::regex " << expected;
                }
            }
        }
    }
    EXPECT_GT(compared, 10000u);
}

}  // namespace
}  // namespace tarvo::core

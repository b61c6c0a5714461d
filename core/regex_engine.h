// RegexEngine: the bounded PCRE2-backed engine for every pattern schemas and callers supply.
// Tested by tests/core/regex_engine_test.cpp and regex_differential_test.cpp.

#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace spdlog {
class logger;
}

namespace tarvo::core {

// A pattern that does not compile, or a match that used up its bound on work or
// memory. It is a std::regex_error, so every caller written for the standard
// library's errors treats it as a bad pattern; what() carries the engine's reason.
class RegexError : public std::regex_error {
public:
    RegexError(std::regex_constants::error_type code, const std::string& message);
    const char* what() const noexcept override;

private:
    // Reference-counted text: copying the error never throws.
    std::runtime_error message_;
};

// The groups of one successful match, as offsets into the subject that was
// matched; the subject must outlive the reading. A group that did not take part
// is not `matched` and reads as the empty text.
class RegexMatch {
public:
    // One entry per group of the pattern plus the whole match; 0 before a match.
    std::size_t size() const { return count_ / 2; }
    bool matched(std::size_t group) const;
    std::string str(std::size_t group) const;
    std::size_t position(std::size_t group) const;
    std::size_t length(std::size_t group) const;

private:
    friend class RegexEngine;
    // Room for `count` offsets, each npos.
    std::size_t* reset(std::size_t count);
    const std::size_t* offsets() const { return count_ > inline_.size() ? spilled_.data() : inline_.data(); }

    const std::string* subject_ = nullptr;
    // Begin and end of every group; npos for a group that did not take part.
    // Segment patterns have a few groups: theirs are held here, without an
    // allocation per match; more go to `spilled_`.
    std::size_t count_ = 0;
    std::array<std::size_t, 16> inline_{};
    std::vector<std::size_t> spilled_;
};

// How a pattern text is read.
enum RegexFlags : unsigned {
    kRegexCaseSensitive = 0,
    // Letters match in either case.
    kRegexCaseless = 1u << 0,
    // A leading "(?i)" is no part of the pattern and makes it caseless.
    kRegexCasePrefix = 1u << 1,
};

// The one regular-expression engine for patterns that schemas and callers write
// and for text whose length they decide. Patterns read as ECMAScript does (an
// unset group's back reference matches empty, "[]" matches nothing, "$" only at
// the end, "." stops at line breaks, \uhhhh and \xhh escapes) and are compiled
// once per text and flags, with the JIT where the platform has it. Every match
// is bounded in work and memory whatever the subject's length or the pattern's
// nesting: past a bound it raises RegexError instead of running on, so a hostile
// pattern or location costs milliseconds, never the process.
//
// PCRE2 takes a lock of the whole process to place JIT code and to free it. A
// fork from another thread while a BlockingWork region holds it would leave it
// held for good in the child, whose next compilation waits on it. So a pattern
// first compiled inside a region goes without the JIT (the interpreter takes
// no such lock), and code that matches in a region prepares its patterns
// before the region and lets its engine go after it, as the listings do.
//
// Not safe for concurrent use: each owner (a loader, a resolver) has its own.
class RegexEngine {
public:
    RegexEngine();
    ~RegexEngine();
    RegexEngine(const RegexEngine&) = delete;
    RegexEngine& operator=(const RegexEngine&) = delete;

    // The whole subject against the pattern. Raises RegexError when the pattern
    // does not compile (every time it is asked for) or the match hits a bound.
    bool match(const std::string& pattern, const std::string& subject,
               unsigned flags = kRegexCaseSensitive, RegexMatch* groups = nullptr);
    // The first match anywhere in the subject; raises as `match` does.
    bool search(const std::string& pattern, const std::string& subject,
                unsigned flags = kRegexCaseSensitive, RegexMatch* groups = nullptr);
    // Groups point into the subject, so a temporary subject cannot give them.
    bool match(const std::string&, std::string&&, unsigned, RegexMatch*) = delete;
    bool search(const std::string&, std::string&&, unsigned, RegexMatch*) = delete;

    // Compiles now what `match` (or `search`) with this pattern and these flags
    // will use, with the JIT where it is at hand, so that they compile nothing.
    // A pattern that does not compile raises only when it is used.
    void prepareMatch(const std::string& pattern, unsigned flags = kRegexCaseSensitive);
    void prepareSearch(const std::string& pattern, unsigned flags = kRegexCaseSensitive);

    // Compiled forms held, failed compilations included.
    std::size_t size() const;

private:
    struct Compiled;
    struct Bounds;
    const Compiled& compiled(const std::string& pattern, unsigned flags);
    bool run(const std::string& pattern, const std::string& subject, unsigned flags,
             RegexMatch* groups);
    [[noreturn]] void giveUp(const std::string& pattern, const std::string& subject, int code);
    spdlog::logger& log();

    // Whole-match forms are compiled anchored at both ends, which keeps the JIT
    // usable; they are therefore held apart from the search forms.
    static constexpr unsigned kWholeMatch = 1u << 2;
    std::array<std::unordered_map<std::string, std::unique_ptr<Compiled>>, 8> cache_;
    std::unique_ptr<Bounds> bounds_;
    std::shared_ptr<spdlog::logger> log_;
};

}  // namespace tarvo::core

// RegexEngine: the bounded PCRE2-backed engine for every pattern schemas and callers supply.
// Tested by tests/core/regex_engine_test.cpp and regex_differential_test.cpp.

#include "regex_engine.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string_view>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "ascii.h"
#include "region_log.h"
#include "tarvo/logging.h"

namespace tarvo::core {
namespace {

// Work one match may do, in the engine's backtracking steps. A segment pattern
// on a real location needs a few hundred; this is thousands of times that, yet a
// pattern with stacked quantifiers reaches it in about 1.5 ms with the JIT and
// 15 ms in the interpreter instead of running for minutes.
constexpr std::uint32_t kMatchLimit = 1'000'000;
// Memory one match may take for its backtracking frames, in KiB (only the
// interpreter uses it; the JIT works in its own fixed stack). Nested groups over
// a long subject need frames per character; a real segment needs a few KiB.
constexpr std::uint32_t kHeapLimitKiB = 8 * 1024;

// The options under which PCRE2 reads a pattern as ECMAScript does. UTF mode
// stays off, whatever the pattern asks for, so subjects are bytes as before.
constexpr std::uint32_t kEcmaScriptOptions = PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY |
                                             PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                                             PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;

constexpr std::string_view kCasePrefix = "(?i)";
// Enough of a pattern to recognise it in a log line.
constexpr std::size_t kLoggedPatternLength = 120;

// The standard library's code nearest to a compile error; what has no near one
// (PCRE2 knows many more) reads as a bad escape.
std::regex_constants::error_type compileErrorCode(int code) {
    namespace rc = std::regex_constants;
    switch (code) {
        case PCRE2_ERROR_MISSING_SQUARE_BRACKET: return rc::error_brack;
        case PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS:
        case PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS: return rc::error_paren;
        case PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER:
        case PCRE2_ERROR_QUANTIFIER_TOO_BIG: return rc::error_badbrace;
        case PCRE2_ERROR_QUANTIFIER_INVALID: return rc::error_badrepeat;
        case PCRE2_ERROR_CLASS_RANGE_ORDER: return rc::error_range;
        case PCRE2_ERROR_BAD_SUBPATTERN_REFERENCE: return rc::error_backref;
        case PCRE2_ERROR_HEAP_FAILED: return rc::error_space;
        default: return rc::error_escape;
    }
}

// Out of memory for backtracking is the standard library's stack error; running
// out of steps its complexity error.
std::regex_constants::error_type matchErrorCode(int code) {
    switch (code) {
        case PCRE2_ERROR_HEAPLIMIT:
        case PCRE2_ERROR_DEPTHLIMIT:
        case PCRE2_ERROR_NOMEMORY: return std::regex_constants::error_stack;
        default: return std::regex_constants::error_complexity;
    }
}

std::string errorText(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return fmt::format("error {}", code);
    return reinterpret_cast<const char*>(buffer);
}

// PCRE2's objects, each freed by its own function.
template <typename T, void (*Free)(T*)>
struct Freed {
    void operator()(T* object) const { Free(object); }
};
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freed<T, Free>>;
using Code = Owned<pcre2_code, pcre2_code_free>;
using MatchData = Owned<pcre2_match_data, pcre2_match_data_free>;
using CompileContext = Owned<pcre2_compile_context, pcre2_compile_context_free>;
using MatchContext = Owned<pcre2_match_context, pcre2_match_context_free>;

std::string abbreviated(const std::string& pattern) {
    if (pattern.size() <= kLoggedPatternLength) return pattern;
    return pattern.substr(0, kLoggedPatternLength) + "...";
}

// A character that stands for itself wherever it is in a pattern, under every
// option the engine compiles with.
bool isPlainCharacter(char c) {
    return ascii::isAlnum(c) || std::string_view("_-=,:@%~!&").find(c) != std::string_view::npos;
}

bool isPlainText(std::string_view pattern) {
    return !pattern.empty() && std::all_of(pattern.begin(), pattern.end(), isPlainCharacter);
}

// Whether the whole subject is the plain text, as the compiled pattern would
// judge it: letters folded in the ASCII range only, as PCRE2's own tables do
// outside UTF mode.
bool equalsPlainText(const std::string& subject, const std::string& text, bool caseless) {
    if (subject.size() != text.size()) return false;
    if (!caseless) return subject == text;
    return std::equal(subject.begin(), subject.end(), text.begin(),
                      [](char a, char b) { return ascii::toLower(a) == ascii::toLower(b); });
}

std::uint32_t compileOptions(bool caseless, bool whole) {
    std::uint32_t options = kEcmaScriptOptions;
    if (caseless) options |= PCRE2_CASELESS;
    if (whole) options |= PCRE2_ANCHORED | PCRE2_ENDANCHORED;
    return options;
}

}  // namespace

RegexError::RegexError(std::regex_constants::error_type code, const std::string& message)
    : std::regex_error(code), message_(message) {}

const char* RegexError::what() const noexcept { return message_.what(); }

bool RegexMatch::matched(std::size_t group) const {
    return group < size() && offsets()[2 * group] != std::string::npos;
}

std::string RegexMatch::str(std::size_t group) const {
    if (!matched(group)) return {};
    return subject_->substr(offsets()[2 * group], offsets()[2 * group + 1] - offsets()[2 * group]);
}

std::size_t RegexMatch::position(std::size_t group) const {
    return matched(group) ? offsets()[2 * group] : std::string::npos;
}

std::size_t RegexMatch::length(std::size_t group) const {
    return matched(group) ? offsets()[2 * group + 1] - offsets()[2 * group] : 0;
}

std::size_t* RegexMatch::reset(std::size_t count) {
    count_ = count;
    std::size_t* offsets = inline_.data();
    if (count > inline_.size()) {
        spilled_.assign(count, std::string::npos);
        return spilled_.data();
    }
    std::fill(offsets, offsets + count, std::string::npos);
    return offsets;
}

// One pattern text under one set of flags: its code and the block its matches
// write their offsets into, or the error of compiling it.
struct RegexEngine::Compiled {
    Code code;
    // Written by JIT matches only, which keep no frames in it.
    MatchData data;
    bool jit = false;
    std::size_t groups = 0;
    std::unique_ptr<RegexError> error;
    // A whole-match pattern of plain characters only (segment names such as
    // "plates" or "seq"), compared as text without running the matcher.
    bool plain = false;
    bool caseless = false;
    std::string text;
};

// The compile settings shared by every pattern and the limits of every match.
struct RegexEngine::Bounds {
    CompileContext compile{pcre2_compile_context_create(nullptr)};
    MatchContext match{pcre2_match_context_create(nullptr)};

    Bounds() {
        if (!compile || !match) throw std::bad_alloc();
        pcre2_set_compile_extra_options(compile.get(), PCRE2_EXTRA_ALT_BSUX);
        // "." stops at "\r" as well as "\n", as in ECMAScript.
        pcre2_set_newline(compile.get(), PCRE2_NEWLINE_ANYCRLF);
        pcre2_set_match_limit(match.get(), kMatchLimit);
        pcre2_set_heap_limit(match.get(), kHeapLimitKiB);
    }
};

RegexEngine::RegexEngine() : bounds_(std::make_unique<Bounds>()) {}

RegexEngine::~RegexEngine() = default;

bool RegexEngine::match(const std::string& pattern, const std::string& subject, unsigned flags,
                        RegexMatch* groups) {
    return run(pattern, subject, flags | kWholeMatch, groups);
}

bool RegexEngine::search(const std::string& pattern, const std::string& subject, unsigned flags,
                         RegexMatch* groups) {
    return run(pattern, subject, flags & ~kWholeMatch, groups);
}

void RegexEngine::prepareMatch(const std::string& pattern, unsigned flags) {
    compiled(pattern, flags | kWholeMatch);
}

void RegexEngine::prepareSearch(const std::string& pattern, unsigned flags) {
    compiled(pattern, flags & ~kWholeMatch);
}

std::size_t RegexEngine::size() const {
    std::size_t count = 0;
    for (const auto& forms : cache_) count += forms.size();
    return count;
}

const RegexEngine::Compiled& RegexEngine::compiled(const std::string& pattern, unsigned flags) {
    auto& forms = cache_[flags & (cache_.size() - 1)];
    auto found = forms.find(pattern);
    if (found != forms.end()) return *found->second;

    std::string_view text = pattern;
    bool caseless = (flags & kRegexCaseless) != 0;
    if ((flags & kRegexCasePrefix) != 0 && text.substr(0, kCasePrefix.size()) == kCasePrefix) {
        text.remove_prefix(kCasePrefix.size());
        caseless = true;
    }
    auto form = std::make_unique<Compiled>();
    int code = 0;
    PCRE2_SIZE offset = 0;
    form->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   compileOptions(caseless, (flags & kWholeMatch) != 0), &code,
                                   &offset, bounds_->compile.get()));
    if (form->code == nullptr) {
        const std::string reason = fmt::format("{} at offset {}", errorText(code), offset);
        log().debug("Regular expression '{}' does not compile: {}", abbreviated(pattern), reason);
        form->error = std::make_unique<RegexError>(compileErrorCode(code), reason);
    } else {
        // Without the JIT (a platform that lacks it, no executable memory, a
        // region, where its lock may not be taken) the interpreter runs the
        // same code under the same bounds.
        form->jit = RegionLog::current() == nullptr && pcre2_jit_compile(form->code.get(), PCRE2_JIT_COMPLETE) == 0;
        std::uint32_t captures = 0;
        pcre2_pattern_info(form->code.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
        form->groups = captures;
        form->data.reset(pcre2_match_data_create_from_pattern(form->code.get(), nullptr));
        form->plain = (flags & kWholeMatch) != 0 && isPlainText(text);
        if (form->plain) {
            form->caseless = caseless;
            form->text = std::string(text);
        }
    }
    return *forms.emplace(pattern, std::move(form)).first->second;
}

bool RegexEngine::run(const std::string& pattern, const std::string& subject, unsigned flags,
                      RegexMatch* groups) {
    const Compiled& form = compiled(pattern, flags);
    if (form.error) throw *form.error;
    if (form.plain) {
        if (!equalsPlainText(subject, form.text, form.caseless)) return false;
        if (groups != nullptr) {
            groups->subject_ = &subject;
            std::size_t* offsets = groups->reset(2);
            offsets[0] = 0;
            offsets[1] = subject.size();
        }
        return true;
    }
    const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    pcre2_match_data* data = form.data.get();
    int result = PCRE2_ERROR_JIT_STACKLIMIT;
    // The JIT's own entry skips the checks pcre2_match makes before choosing it.
    if (form.jit) result = pcre2_jit_match(form.code.get(), text, subject.size(), 0, 0, data, bounds_->match.get());
    // The JIT's stack is small and fixed; the interpreter keeps its frames on the
    // heap, under the heap limit, and so finishes what the JIT could not. It keeps
    // those frames in the match data for reuse: a block of its own, freed after
    // the match, keeps megabytes from staying with the pattern.
    MatchData interpreted;
    if (result == PCRE2_ERROR_JIT_STACKLIMIT) {
        interpreted.reset(pcre2_match_data_create_from_pattern(form.code.get(), nullptr));
        data = interpreted.get();
        result = pcre2_match(form.code.get(), text, subject.size(), 0, PCRE2_NO_JIT, data,
                             bounds_->match.get());
    }
    if (result == PCRE2_ERROR_NOMATCH) return false;
    if (result < 0) giveUp(pattern, subject, result);
    if (groups != nullptr) {
        const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data);
        groups->subject_ = &subject;
        // Groups from `result` on did not take part.
        std::copy(offsets, offsets + 2 * static_cast<std::size_t>(result),
                  groups->reset(2 * (form.groups + 1)));
    }
    return true;
}

void RegexEngine::giveUp(const std::string& pattern, const std::string& subject, int code) {
    const std::string reason = errorText(code);
    log().warn("Regular expression '{}' gave up on a text of {} characters: {}", abbreviated(pattern),
               subject.size(), reason);
    throw RegexError(matchErrorCode(code), reason);
}

spdlog::logger& RegexEngine::log() {
    if (!log_) log_ = getLogger("tarvo.regex");
    return *log_;
}

}  // namespace tarvo::core

// The split functors: a word cut into parts at camel case or at "_" (parse), joined (format).
// Tested by tests/core/functors/case_split_test.cpp.

#include "tarvo/functors/case_split.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "ascii.h"
#include "functors/input_value.h"
#include "tarvo/utils.h"
#include "functor_results.h"

namespace tarvo::functors {
namespace {

using core::parseFailure;

namespace ascii = core::ascii;

// Marks an index or range bound that no option set.
constexpr int kUnset = -999;

// The options of one output. "?" sets optional, "+" sets greedy, "a-b" sets a range, and anything
// else that starts with an integer sets an index. The index and range bounds stay kUnset until an
// option sets them.
struct SplitOutputSpec {
    std::string name;
    bool optional = false;
    bool greedy = false;
    int index = kUnset;
    int range_start = kUnset;
    int range_end = kUnset;
    std::string context_value;  // lower-cased
};

// Parts start to end (inclusive) handed to one output; -1 while it has none.
struct Span {
    // -1 stands for no span. assigned() looks only at start, because a span is always written with
    // both bounds at once.
    int start = -1;
    int end = -1;
    bool assigned() const { return start >= 0; }
};

// Reads an int as std::stoi does (leading white space, a sign, decimal digits, anything
// after them ignored) but without the locale. Nothing when no digit follows or the value
// does not fit an int.
std::optional<int> leadingInt(std::string_view text) {
    // Examples: " +12abc" gives 12, "-" gives nothing, and "99999999999" gives nothing. from_chars
    // reads into a long long, so "-2147483648" still fits once it is negated.
    std::size_t at = 0;
    while (at < text.size() && ascii::isSpace(text[at])) ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    if (at >= text.size() || !ascii::isDigit(text[at])) return std::nullopt;
    long long magnitude = 0;
    const char* last = text.data() + text.size();
    // from_chars starts at the first digit, because the sign has already been consumed. A
    // magnitude past long long fails here with a nonzero errc.
    if (std::from_chars(text.data() + at, last, magnitude).ec != std::errc()) return std::nullopt;
    const long long value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// The two bounds of an option of the form ^(-?\d+)-(-?\d+)$. Scanned by hand: options
// can be arbitrarily long and a backtracking regex recurses once per character.
std::optional<std::pair<std::string_view, std::string_view>> rangeBounds(std::string_view option) {
    // Accepts an optional "-" followed by at least one digit, and returns the offset just past the
    // digits.
    const auto signedDigitsEnd = [option](std::size_t from) -> std::optional<std::size_t> {
        std::size_t at = from;
        if (at < option.size() && option[at] == '-') ++at;
        const std::size_t digits = at;
        while (at < option.size() && ascii::isDigit(option[at])) ++at;
        if (at == digits) return std::nullopt;
        return at;
    };
    const std::optional<std::size_t> firstEnd = signedDigitsEnd(0);
    // For "-3--1": the first bound ends at 2, option[2] is "-", and the second bound "-1" ends at
    // 5, the full size. The bounds are "-3" and "-1". For "2-" the second scan finds no digits, so
    // the comparison with the size fails.
    if (!firstEnd || *firstEnd >= option.size() || option[*firstEnd] != '-') return std::nullopt;
    const std::optional<std::size_t> secondEnd = signedDigitsEnd(*firstEnd + 1);
    if (secondEnd != option.size()) return std::nullopt;
    return std::make_pair(option.substr(0, *firstEnd), option.substr(*firstEnd + 1));
}

// Options are applied in order, so a later index or range overwrites an earlier one. If a range
// bound does not fit an int, the whole option falls through to leadingInt. For example,
// "1-99999999999" becomes index 1, because from_chars stops at the "-".
void applyOption(SplitOutputSpec& spec, const std::string& option) {
    if (option == "?") {
        spec.optional = true;
        return;
    }
    if (option == "+") {
        spec.greedy = true;
        return;
    }
    if (const auto bounds = rangeBounds(option)) {
        const std::optional<int> start = leadingInt(bounds->first);
        const std::optional<int> end = leadingInt(bounds->second);
        if (start && end) {
            spec.range_start = *start;
            spec.range_end = *end;
            return;
        }
    }
    // Not a number: ignored rather than reported.
    if (const std::optional<int> index = leadingInt(option)) spec.index = *index;
}

// The output's own name is used as the key path into the context. A missing path, a throwing
// look-up or a non-string value all give the empty string, which means "no anchor".
std::string lowerContextText(const Context& context, const std::string& keyPath) {
    try {
        const std::any value = core::getNestedValue(context, keyPath);
        if (const auto* text = std::any_cast<std::string>(&value)) return core::toLower(*text);
    } catch (...) {
        // A missing or unreadable context value only means there is nothing to anchor to.
    }
    return {};
}

SplitOutputSpec makeSpec(const FunctorOutput& output, const Context& context) {
    SplitOutputSpec spec;
    spec.name = output.name;
    for (const std::string& option : output.options) applyOption(spec, option);
    spec.context_value = lowerContextText(context, output.name);
    return spec;
}

// Hands the parts of one word out to the output specs: explicit indices and ranges
// first, then greedy outputs anchored to their context values, then the rest in order.
class PartDistribution {
public:
    // spans_ and anchored_ hold one entry per spec, and used_ holds one per part. parts_ is
    // expected to be lower-cased already, because parse lowers the parts before building this
    // object.
    PartDistribution(const AbstractSplitPartsFunctor& functor, std::vector<std::string> parts,
                     std::vector<SplitOutputSpec> specs)
        : functor_(functor),
          parts_(std::move(parts)),
          specs_(std::move(specs)),
          spans_(specs_.size()),
          used_(parts_.size(), false),
          anchored_(specs_.size(), false) {}

    // The order matters. checkContextValues runs after anchoring but before distributeRemaining,
    // so only explicit and anchored spans are checked against their context values.
    ParseResult run() {
        if (auto failure = assignExplicitParts()) return parseFailure(std::move(*failure));
        collectFreeAndPending();
        anchorToContext();
        if (auto failure = checkContextValues()) return parseFailure(std::move(*failure));
        if (auto failure = distributeRemaining()) return parseFailure(std::move(*failure));
        return values();
    }

private:
    int partCount() const { return static_cast<int>(parts_.size()); }

    // end is inclusive, so [1, 2] joins parts 1 and 2 through the functor's own combine rule.
    std::string joinedParts(int start, int end) const {
        return functor_.combinePartsToString(
            std::vector<std::string>(parts_.begin() + start, parts_.begin() + end + 1));
    }

    void assignUsed(std::size_t spec, int start, int end) {
        spans_[spec] = Span{start, end};
        std::fill(used_.begin() + start, used_.begin() + end + 1, true);
    }

    // Negative bounds count from the end, and ranges are clamped to the parts. With n = 4, "-3--1"
    // covers parts 1 to 3 and "2-10" covers 2 to 3. Index 5 or -6 falls outside, and a reversed
    // range such as "3-1" is empty; each of these fails unless the output is optional. Spans may
    // overlap, because used_ only marks parts.
    std::optional<std::string> assignExplicitParts() {
        const int n = partCount();
        for (std::size_t i = 0; i < specs_.size(); ++i) {
            const SplitOutputSpec& spec = specs_[i];
            int start = 0;
            int end = -1;
            if (spec.range_start != kUnset && spec.range_end != kUnset) {
                start = std::max(spec.range_start < 0 ? spec.range_start + n : spec.range_start, 0);
                end = std::min(spec.range_end < 0 ? spec.range_end + n : spec.range_end, n - 1);
            } else if (spec.index != kUnset) {
                start = end = spec.index < 0 ? spec.index + n : spec.index;
                if (start >= n) end = -1;
            } else {
                continue;
            }
            if (start >= 0 && start <= end) {
                assignUsed(i, start, end);
            } else if (!spec.optional) {
                return "Invalid index range";
            }
        }
        return std::nullopt;
    }

    // An output with an index or range never becomes pending, even when it was optional and got
    // nothing. It stays unassigned and is left out of the result.
    void collectFreeAndPending() {
        for (int part = 0; part < partCount(); ++part) {
            if (!used_[part]) free_.push_back(part);
        }
        for (std::size_t i = 0; i < specs_.size(); ++i) {
            const SplitOutputSpec& spec = specs_[i];
            if (!spans_[i].assigned() && spec.index == kUnset && spec.range_start == kUnset) {
                pending_.push_back(i);
            }
        }
    }

    // First window of consecutive free positions [m, k] whose text is `wanted`.
    std::optional<std::pair<std::size_t, std::size_t>> findAnchorWindow(
        const std::string& wanted) const {
        // Windows run over consecutive entries of free_, which need not be adjacent part indices.
        // A single part is compared directly, since it is already lower-case. Longer windows are
        // joined and then lowered. The smallest m is tried first, then the smallest k.
        std::vector<std::string> window;
        for (std::size_t m = 0; m < free_.size(); ++m) {
            window.clear();
            for (std::size_t k = m; k < free_.size(); ++k) {
                window.push_back(parts_[free_[k]]);
                const std::string text =
                    k == m ? window.front() : core::toLower(functor_.combinePartsToString(window));
                if (text == wanted) return std::make_pair(m, k);
            }
        }
        return std::nullopt;
    }

    // Only greedy outputs that have a context value try to anchor. A matched window is erased from
    // free_, so later anchors and distributeRemaining cannot reuse it. Outputs that stay pending
    // keep their order.
    void anchorToContext() {
        std::vector<std::size_t> stillPending;
        for (const std::size_t i : pending_) {
            const SplitOutputSpec& spec = specs_[i];
            std::optional<std::pair<std::size_t, std::size_t>> window;
            if (spec.greedy && !spec.context_value.empty() && !free_.empty()) {
                window = findAnchorWindow(spec.context_value);
            }
            if (!window) {
                stillPending.push_back(i);
                continue;
            }
            const auto [m, k] = *window;
            // The span runs from the first free index to the last, so any explicit parts lying
            // between them are included.
            spans_[i] = Span{free_[m], free_[k]};
            anchored_[i] = true;
            free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(m),
                        free_.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        }
        pending_ = std::move(stillPending);
    }

    // Runs before the remaining outputs get parts, so only explicit and anchored
    // outputs are compared with their context values.
    std::optional<std::string> checkContextValues() const {
        for (std::size_t i = 0; i < specs_.size(); ++i) {
            const SplitOutputSpec& spec = specs_[i];
            if (spec.context_value.empty() || !spans_[i].assigned()) continue;
            if (core::toLower(joinedParts(spans_[i].start, spans_[i].end)) != spec.context_value) {
                return "Context value for '" + spec.name + "' doesn't match parts";
            }
        }
        return std::nullopt;
    }

    // How many free parts the pending output at `position` takes when `remaining` are
    // left: one, or for a greedy output all but what the outputs after it need.
    std::size_t partsToTake(std::size_t position, std::size_t remaining) const {
        // For a greedy output that is not optional, with 5 remaining and 2 pending outputs after
        // it, it takes 3. For an optional greedy output, with 5 remaining followed by one greedy
        // and one plain output: plainLater is 1, spare is 4 and the share is 4 / 2 = 2. It always
        // takes at least one part.
        const SplitOutputSpec& spec = specs_[pending_[position]];
        if (!spec.greedy) return 1;
        const std::size_t later = pending_.size() - position - 1;
        if (!spec.optional) return remaining > later ? remaining - later : 1;
        const auto greedyLater = static_cast<std::size_t>(
            std::count_if(pending_.begin() + static_cast<std::ptrdiff_t>(position) + 1,
                          pending_.end(), [this](std::size_t i) { return specs_[i].greedy; }));
        const std::size_t plainLater = later - greedyLater;
        const std::size_t spare = remaining > plainLater ? remaining - plainLater : remaining;
        const std::size_t share = spare / (greedyLater + 1);
        return share == 0 ? 1 : share;
    }

    // next walks free_ in order. taken never exceeds the free parts left, because every branch of
    // partsToTake returns at most the remaining count and at least 1. Free parts left over after
    // the last pending output are dropped without error.
    std::optional<std::string> distributeRemaining() {
        std::size_t next = 0;
        for (std::size_t position = 0; position < pending_.size(); ++position) {
            const SplitOutputSpec& spec = specs_[pending_[position]];
            if (next >= free_.size()) {
                if (!spec.optional) return "Not enough parts for output " + spec.name;
                continue;
            }
            const std::size_t taken = partsToTake(position, free_.size() - next);
            // Explicit parts lying between two free ones fall inside the span.
            spans_[pending_[position]] = Span{free_[next], free_[next + taken - 1]};
            next += taken;
        }
        return std::nullopt;
    }

    ParseResult values() const {
        ParseResult result;
        for (std::size_t i = 0; i < specs_.size(); ++i) {
            const Span& span = spans_[i];
            if (!span.assigned()) continue;
            // A greedy span over more than one part is marked ambiguous unless a context value
            // anchored it. Unassigned outputs get no entry in the result.
            const bool ambiguous = specs_[i].greedy && span.end > span.start && !anchored_[i];
            result.outputs[specs_[i].name] =
                ResolvedValue{joinedParts(span.start, span.end), ambiguous};
        }
        result.success = true;
        result.message = "Success";
        return result;
    }

    // Held by reference, so this object must not outlive the functor; parse builds it as a
    // temporary.
    const AbstractSplitPartsFunctor& functor_;
    std::vector<std::string> parts_;  // lower-cased
    std::vector<SplitOutputSpec> specs_;
    std::vector<Span> spans_;
    std::vector<bool> used_;
    std::vector<bool> anchored_;
    std::vector<int> free_;             // unused part indices, ascending
    std::vector<std::size_t> pending_;  // specs still waiting for parts, in order
};

// Trims only space, tab, "\n" and "\r". A string made only of these gives an empty result.
std::string trimmed(const std::string& text) {
    constexpr const char* kBlank = " \t\n\r";
    const std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// A boundary lies before text[i + 1] after a lower-case letter, or before the last
// capital of a run of capitals that a lower-case letter follows.
bool camelBoundaryBefore(const std::string& text, std::size_t i, const std::string& current) {
    // In "parseHTTPResponse" a boundary falls before "H", which follows the lower-case "e". Inside
    // "HTTPR", a boundary falls before "R": "P" is upper-case, "e" follows the "R", and current
    // ends in "P". The parts are "parse", "HTTP" and "Response".
    const char c = text[i + 1];
    if (!ascii::isUpper(c)) return false;
    if (ascii::isLower(text[i])) return true;
    return i + 2 < text.size() && ascii::isLower(text[i + 2]) && !current.empty() &&
           ascii::isUpper(current.back());
}

}  // namespace

// Needs exactly one input and at least one output. Empty text succeeds with no outputs. Parts are
// lower-cased before distribution, so the comparisons with lower-cased context values ignore case.
ParseResult AbstractSplitPartsFunctor::parse(const std::vector<InputValue>& inputs,
                                             const std::vector<FunctorOutput>& outputs,
                                             const FunctorContext& context) {
    if (inputs.empty()) return parseFailure("No input value provided");
    if (inputs.size() > 1) return parseFailure("Split functor expects exactly one input value");
    if (outputs.empty()) return parseFailure("No outputs specified");

    const std::string text = inputValueToString(inputs.front());
    if (text.empty()) {
        ParseResult result;
        result.success = true;
        result.message = "Success";
        return result;
    }
    std::vector<std::string> parts = splitStringToParts(text);
    // Splitting can yield no parts, for example a camel-case word that has no letters.
    if (parts.empty()) return parseFailure("No parts found in: " + text);
    for (std::string& part : parts) part = core::toLower(part);

    std::vector<SplitOutputSpec> specs;
    specs.reserve(outputs.size());
    for (const FunctorOutput& output : outputs) specs.push_back(makeSpec(output, context.context));
    return PartDistribution(*this, std::move(parts), std::move(specs)).run();
}

// Inputs that are blank after trimming are dropped, and the rest are joined by the subclass. Snake
// case turns " a ", "" and "b" into "a_b". The context is not used.
FormatResult AbstractSplitPartsFunctor::format(const std::vector<InputValue>& inputs,
                                               const FunctorContext& /*context*/) {
    FormatResult result;
    if (inputs.empty()) {
        result.message = "No input values provided";
        return result;
    }
    std::vector<std::string> texts;
    for (const InputValue& input : inputs) {
        std::string text = trimmed(inputValueToString(input));
        if (!text.empty()) texts.push_back(std::move(text));
    }
    if (texts.empty()) {
        result.message = "Nothing to write";
        return result;
    }
    result.success = true;
    result.message = "Success";
    result.output = combinePartsToString(texts);
    return result;
}

// The text is known to be non-empty here, because it holds a letter, so front() is valid. Digits
// and "_" stay inside the current part. "fooBar" gives "foo" and "Bar".
std::vector<std::string> SplitCamelCaseFunctor::splitStringToParts(const std::string& text) const {
    // A word without letters has no parts at all.
    if (std::none_of(text.begin(), text.end(), ascii::isAlpha)) return {};
    std::vector<std::string> parts;
    std::string current(1, text.front());
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (camelBoundaryBefore(text, i, current)) {
            if (!current.empty()) parts.push_back(std::move(current));
            current.clear();
        }
        current += text[i + 1];
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

// The first part is lower-cased whole. Each later part gets only its first character upper-cased
// and keeps the rest as given, so "foo" and "bar" become "fooBar". Empty parts are skipped.
std::string SplitCamelCaseFunctor::combinePartsToString(
    const std::vector<std::string>& parts) const {
    if (parts.empty()) return {};
    std::string result = core::toLower(parts.front());
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        result += ascii::toUpper(parts[i].front());
        result.append(parts[i], 1, std::string::npos);
    }
    return result;
}

std::vector<std::string> SplitSnakeCaseFunctor::splitStringToParts(const std::string& text) const {
    return core::splitString(text, '_');
}

std::string SplitSnakeCaseFunctor::combinePartsToString(
    const std::vector<std::string>& parts) const {
    return core::joinStrings(parts, "_");
}

}  // namespace tarvo::functors

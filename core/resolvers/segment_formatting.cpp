// One schema segment formatted as text: evaluateFormatExpressions, and the placeholder
// scanning and value formatting it shares with the other format steps.
// Tested by tests/core/resolvers/segment_formatting_test.cpp.
#include "resolvers/segment_formatting.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <map>
#include <set>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include <fmt/format.h>

#include "ascii.h"
#include "tarvo/expressions/expression_evaluator.h"
#include "tarvo/logging.h"
#include "tarvo/placeholder_value.h"
#include "tarvo/utils.h"

namespace tarvo::resolvers {

// ---------------------------------------------------------------------------
// Placeholder text
// ---------------------------------------------------------------------------

std::optional<PlaceholderMatch> findPlaceholder(const std::string& text, std::size_t from) {
    std::size_t open = text.find('{', from);
    while (open != std::string::npos) {
        // The key runs to the first "}" or ":"; it may hold further "{".
        const std::size_t keyEnd = text.find_first_of("}:", open + 1);
        if (keyEnd == std::string::npos) return std::nullopt;  // no later "{" can close either
        std::size_t resume = keyEnd;
        if (keyEnd > open + 1) {
            if (text[keyEnd] == '}') {
                return PlaceholderMatch{open, keyEnd + 1, text.substr(open + 1, keyEnd - open - 1), {}};
            }
            const std::size_t close = text.find('}', keyEnd + 1);
            if (close == std::string::npos) return std::nullopt;
            if (close > keyEnd + 1) {
                return PlaceholderMatch{open, close + 1, text.substr(open + 1, keyEnd - open - 1),
                                        text.substr(keyEnd + 1, close - keyEnd - 1)};
            }
            resume = close;  // "{key:}": every "{" before the ":" fails the same way
        }
        // Every "{" up to `resume` meets the same stop character and fails likewise.
        open = text.find('{', resume);
    }
    return std::nullopt;
}

// Splits the key path as splitString does (a trailing empty part is dropped),
// without building the list: lookups run for every placeholder of every case.
const std::any* findNestedValue(const Context& context, const std::string& keyPath) {
    // An empty path names an empty value, as getNestedValue gives it.
    static const std::any nothing;
    if (keyPath.empty()) return &nothing;
    if (keyPath.find('.') == std::string::npos) {
        auto found = context.find(keyPath);
        return found == context.end() ? nullptr : &found->second;
    }
    const std::size_t end = keyPath.back() == '.' ? keyPath.size() - 1 : keyPath.size();
    const Context* current = &context;
    std::string key;
    for (std::size_t start = 0;;) {
        const std::size_t dot = std::min(keyPath.find('.', start), end);
        key.assign(keyPath, start, dot - start);
        auto found = current->find(key);
        if (found == current->end()) return nullptr;
        if (dot >= end) return &found->second;
        current = std::any_cast<Context>(&found->second);
        if (current == nullptr) return nullptr;
        start = dot + 1;
    }
}

namespace {

// std::stoi's reading of a width (leading white space and a sign accepted,
// trailing characters ignored), without the C library's locale.
int parseWidth(const char* text, const char* last) {
    while (text < last && core::ascii::isSpace(*text)) ++text;
    bool negative = false;
    if (text < last && (*text == '+' || *text == '-')) negative = *text++ == '-';
    unsigned long long magnitude = 0;
    const auto [end, error] = std::from_chars(text, last, magnitude);
    if (error == std::errc::invalid_argument || end == text) throw std::invalid_argument("stoi");
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(INT_MAX) + 1 : static_cast<unsigned long long>(INT_MAX);
    if (error == std::errc::result_out_of_range || magnitude > limit) throw std::out_of_range("stoi");
    return negative ? static_cast<int>(-static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
}

std::string decimalText(int value) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Appends the integer padded as its placeholder asks ("04d": four digits,
// zero-filled); the digits go straight into `output`,
// as values are formatted for every placeholder of every write.
void appendInteger(std::string& output, int value, const std::string& spec) {
    char buffer[16];
    char* digitsEnd = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const std::size_t digitCount = static_cast<std::size_t>(digitsEnd - buffer);
    std::size_t width = 0;
    if (spec.size() >= 2 && spec.back() == 'd') {
        const int asked = parseWidth(spec.data(), spec.data() + spec.size() - 1);
        if (asked > static_cast<int>(kMaxFormattedLength)) {
            throw std::out_of_range("Format width too large: " + decimalText(asked));
        }
        width = asked > 0 ? static_cast<std::size_t>(asked) : 0;
    }
    if (width <= digitCount) {
        output.append(buffer, digitsEnd);
        return;
    }
    // The sign comes first and the zeros after it (as printf writes "%04d"), so
    // the text reads back as the same number. Usual widths are padded in place.
    const std::size_t signLength = value < 0 ? 1 : 0;
    char padded[64];
    if (width <= sizeof padded) {
        std::copy(buffer, buffer + signLength, padded);
        std::fill(padded + signLength, padded + signLength + (width - digitCount), '0');
        std::copy(buffer + signLength, digitsEnd, padded + signLength + (width - digitCount));
        output.append(padded, width);
        return;
    }
    output.append(buffer, signLength);
    output.append(width - digitCount, '0');
    output.append(buffer + signLength, digitsEnd);
}

std::string integerText(int value, const std::string& spec) {
    std::string digits;
    appendInteger(digits, value, spec);
    return digits;
}

// Six significant digits in the printf "g" style, like a default-configured
// stream, but with a point whatever the locale.
std::string doubleText(double value) { return fmt::format("{:.6g}", value); }

}  // namespace

std::optional<std::string> formatAnyValue(const std::any& value, const std::string& spec) {
    if (!value.has_value()) return std::nullopt;
    // The type is asked once: every cast that misses would ask it again.
    const std::type_info& type = value.type();
    if (type == typeid(std::string)) return *std::any_cast<std::string>(&value);
    if (type == typeid(int)) return integerText(*std::any_cast<int>(&value), spec);
    if (type == typeid(PlaceholderValue)) return std::any_cast<PlaceholderValue>(&value)->value();
    if (type == typeid(double)) return doubleText(*std::any_cast<double>(&value));
    if (type == typeid(bool)) return std::string(*std::any_cast<bool>(&value) ? "true" : "false");
    return std::nullopt;
}

bool echoesPlaceholder(const std::string& output, const std::vector<std::string>& expressions) {
    if (output.find('{') == std::string::npos) return false;
    const std::string folded = core::toLower(output);
    if (folded.find("{__nested_") != std::string::npos) return true;
    for (const std::string& expression : expressions) {
        for (auto placeholder = findPlaceholder(expression); placeholder;
             placeholder = findPlaceholder(expression, placeholder->end)) {
            const std::string written = core::toLower(
                expression.substr(placeholder->begin, placeholder->end - placeholder->begin));
            if (folded.find(written) != std::string::npos) return true;
        }
    }
    return false;
}

namespace {

// ---------------------------------------------------------------------------
// Substitution routines
// ---------------------------------------------------------------------------

// One value formatted as its placeholder asks; nothing when it has no text or
// what follows the placeholder's colon is unreadable.
std::optional<std::string> formattedValue(const std::any& value, const std::string& spec) {
    try {
        return formatAnyValue(value, spec);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// First pass: markers and the other values are put in once, each padded as
// the second pass pads it, so a marker does not change how its neighbours
// read; the inserted text is not searched again.
std::optional<std::string> substituteOnce(const std::string& text, const Context& context) {
    std::string output;
    std::size_t copied = 0;
    while (auto placeholder = findPlaceholder(text, copied)) {
        const std::any* value = findNestedValue(context, placeholder->key);
        if (value == nullptr) return std::nullopt;
        const std::optional<std::string> formatted = formattedValue(*value, placeholder->spec);
        if (!formatted) return std::nullopt;
        output.append(text, copied, placeholder->begin - copied);
        output += *formatted;
        if (output.size() > kMaxFormattedLength) return std::nullopt;
        copied = placeholder->end;
    }
    output.append(text, copied, std::string::npos);
    return output;
}

// Second pass: every formatted value is searched again from the start, so values
// that hold placeholders expand in turn. A missing key, an unformattable value, a
// bad width, or a text that exceeds the pass or length bound fails.
std::optional<std::string> substituteRepeatedly(std::string text, const Context& context) {
    for (std::size_t pass = 0; pass <= kMaxSubstitutionPasses; ++pass) {
        const auto placeholder = findPlaceholder(text);
        if (!placeholder) return text;
        if (pass == kMaxSubstitutionPasses) return std::nullopt;
        const std::any* value = findNestedValue(context, placeholder->key);
        if (value == nullptr) return std::nullopt;
        const std::optional<std::string> formatted = formattedValue(*value, placeholder->spec);
        if (!formatted) return std::nullopt;
        const std::size_t length = text.size() - (placeholder->end - placeholder->begin) + formatted->size();
        if (length > kMaxFormattedLength) return std::nullopt;
        text.replace(placeholder->begin, placeholder->end - placeholder->begin, *formatted);
    }
    return std::nullopt;
}

// substituteRepeatedly's answer in one pass over placeholders found beforehand.
// While no value put in holds a "{", every later search from the start passes
// over the text already put in and finds the next placeholder of the text; the
// first value that holds one is left to substituteRepeatedly.
// `values`, when given, are the placeholders' values looked up already.
std::optional<std::string> substituteScanned(const ScannedText& scanned, const Context& context,
                                             const std::any* const* values = nullptr) {
    const std::string& text = scanned.text;
    if (scanned.placeholders.size() > kMaxSubstitutionPasses) return substituteRepeatedly(text, context);
    // Most outputs are short enough to stay inside the string itself: nothing is
    // reserved up front.
    std::string output;
    std::size_t copied = 0;
    for (std::size_t index = 0; index < scanned.placeholders.size(); ++index) {
        const PlaceholderMatch& placeholder = scanned.placeholders[index];
        const std::any* value = values != nullptr ? values[index] : findNestedValue(context, placeholder.key);
        if (value == nullptr) return std::nullopt;
        // An integer is written in place; its text never holds a "{".
        if (const int* number = std::any_cast<int>(value)) {
            output.append(text, copied, placeholder.begin - copied);
            try {
                appendInteger(output, *number, placeholder.spec);
            } catch (const std::exception&) {
                return std::nullopt;
            }
            copied = placeholder.end;
            if (output.size() + (text.size() - copied) > kMaxFormattedLength) return std::nullopt;
            continue;
        }
        // A text value reads as itself whatever its placeholder asks after the colon:
        // it is put in without a copy.
        std::optional<std::string> formatted;
        const std::string* shown = std::any_cast<std::string>(value);
        if (shown == nullptr) {
            formatted = formattedValue(*value, placeholder.spec);
            if (!formatted) return std::nullopt;
            shown = &*formatted;
        }
        if (shown->find('{') != std::string::npos) return substituteRepeatedly(text, context);
        output.append(text, copied, placeholder.begin - copied);
        output += *shown;
        copied = placeholder.end;
        if (output.size() + (text.size() - copied) > kMaxFormattedLength) return std::nullopt;
    }
    output.append(text, copied, std::string::npos);
    return output;
}

// ---------------------------------------------------------------------------
// Format cases
// ---------------------------------------------------------------------------

// A case's "when": every listed key must be present (or, with exists false,
// absent). Anything but a usable key list holds.
bool conditionHolds(const Context& entry, const Context& context) {
    auto when = entry.find("when");
    if (when == entry.end()) return true;
    const auto* condition = std::any_cast<Context>(&when->second);
    if (condition == nullptr) return true;
    auto keys = condition->find("keys");
    if (keys == condition->end()) return true;
    const auto* list = std::any_cast<std::vector<std::string>>(&keys->second);
    if (list == nullptr) return true;
    bool exists = true;
    if (auto flag = condition->find("exists"); flag != condition->end()) {
        if (const auto* value = std::any_cast<bool>(&flag->second)) exists = *value;
    }
    for (const std::string& key : *list) {
        if ((findNestedValue(context, key) != nullptr) != exists) return false;
    }
    return true;
}

// The text of the first placeholder of `text` whose value is a marker.
std::optional<std::string> firstMarkerText(const std::string& text, const Context& context) {
    for (auto placeholder = findPlaceholder(text); placeholder;
         placeholder = findPlaceholder(text, placeholder->end)) {
        if (const std::any* value = findNestedValue(context, placeholder->key)) {
            if (const auto* marker = std::any_cast<PlaceholderValue>(value)) return marker->value();
        }
    }
    return std::nullopt;
}

// Texts with at most this many placeholders have their values kept from the
// marker scan for the substitution.
constexpr std::size_t kKeptLookUps = 8;
using KeptLookUps = std::array<const std::any*, kKeptLookUps>;

// With `kept`, every value looked up is written there (one per placeholder).
bool mentionsMarker(const std::vector<PlaceholderMatch>& placeholders, const Context& context,
                    KeptLookUps* kept = nullptr) {
    for (std::size_t index = 0; index < placeholders.size(); ++index) {
        const std::any* value = findNestedValue(context, placeholders[index].key);
        if (kept != nullptr) (*kept)[index] = value;
        if (value != nullptr && std::any_cast<PlaceholderValue>(value) != nullptr) return true;
    }
    return false;
}

FormatResult succeeded(std::string output) {
    static const std::string kSuccess = "Success";
    FormatResult result;
    result.success = true;
    result.message = kSuccess;
    result.output = std::move(output);
    return result;
}

FormatResult failed(std::string message) {
    FormatResult result;
    result.message = std::move(message);
    return result;
}

bool resultEchoesPlaceholder(const FormatResult& result, const std::vector<std::string>& expressions) {
    if (echoesPlaceholder(result.output, expressions)) return true;
    for (const std::string& match : result.matches) {
        if (echoesPlaceholder(match, expressions)) return true;
    }
    return false;
}

// Runs the last expression of a case together with the expressions it reads
// from (its nested calls), each with inputs resolved from the context.
class FormatCallRunner {
public:
    FormatCallRunner(core::Registry& registry, const TarvoExpressionGraph& graph,
                     const Context& context, FunctorContext functorContext, const TarvoConfig& config)
        : evaluator_(registry),
          graph_(graph),
          context_(context),
          functorContext_(std::move(functorContext)),
          config_(config) {}

    FormatResult run() {
        const int last = static_cast<int>(graph_.expressions.size()) - 1;
        FormatResult result;
        for (int index : dependencies(last)) {
            std::vector<InputValue> inputs;
            if (!resolveInputs(index, inputs)) return failed("Unresolved placeholder in inputs");
            result = evaluator_.evaluateFormatExpression(graph_.expressions[index], inputs,
                                                         functorContext_, config_);
            if (!result.success) return result;
            outputs_[index] = result.output;
        }
        return result;
    }

private:
    // The expression and every expression it reads from, in graph order.
    std::set<int> dependencies(int last) const {
        std::set<int> needed{last};
        for (int reader = last; reader >= 0; --reader) {
            if (needed.count(reader) == 0) continue;
            for (const auto& [producer, consumer] : graph_.connections) {
                if (consumer.first == reader && producer.first >= 0 && producer.first < reader) {
                    needed.insert(producer.first);
                }
            }
        }
        return needed;
    }

    // A linked earlier call's text replaces the whole input; any other reference
    // must resolve from the context.
    bool resolveInputs(int index, std::vector<InputValue>& inputs) const {
        const TarvoExpression& expression = graph_.expressions[index];
        for (std::size_t position = 0; position < expression.inputs.size(); ++position) {
            const ExpressionInput& input = expression.inputs[position];
            if (!input.is_dynamic) {
                inputs.push_back(input.value);
            } else if (auto linked = linkedOutput(index, static_cast<int>(position))) {
                inputs.emplace_back(std::move(*linked));
            } else {
                auto text = substituteRepeatedly(std::get<std::string>(input.value), context_);
                if (!text) return false;
                inputs.emplace_back(std::move(*text));
            }
        }
        return true;
    }

    std::optional<std::string> linkedOutput(int index, int position) const {
        for (const auto& [producer, consumer] : graph_.connections) {
            if (consumer != std::make_pair(index, position)) continue;
            auto found = outputs_.find(producer.first);
            if (found != outputs_.end()) return found->second;
        }
        return std::nullopt;
    }

    core::ExpressionEvaluator evaluator_;
    const TarvoExpressionGraph& graph_;
    const Context& context_;
    FunctorContext functorContext_;
    const TarvoConfig& config_;
    std::map<int, std::string> outputs_;
};

}  // namespace

FormatResult evaluateFormatExpressions(GenericResolver::Impl& engine, const TarvoSegment& segment,
                                       const Context& context, const std::string& parent,
                                       const SchemaPtr& schema) {
    if (segment.format.empty()) return failed("No format expressions matched");
    spdlog::logger& log = engine.resolverLog();
    // A functor may give the segment new format entries while its cases are
    // tried; the list replaced is kept until the operation ends, so the cases
    // are read from the entries as they were when the plan was taken.
    const Context* const entries = segment.format.data();
    const std::size_t entryCount = segment.format.size();
    // Segments the schema does not hold (partitions, segments made for one
    // operation) are planned for this call only.
    std::optional<SegmentFormatPlan> ownPlan;
    const std::shared_ptr<const SegmentFormatPlan> keptPlan = engine.segmentFormatPlan(segment, schema);
    const SegmentFormatPlan* plan = keptPlan ? keptPlan.get() : &ownPlan.emplace(engine, segment, *schema);
    const std::size_t caseCount = std::min(plan->caseCount(), entryCount);

    // Explicit placeholder markers pass straight into the text, before any case
    // condition is looked at. The first case's look-ups serve its substitution
    // too when its one expression is the text substituted.
    KeptLookUps firstCaseValues;
    bool firstCaseLookedUp = false;
    for (std::size_t index = 0; index < caseCount; ++index) {
        const FormatCase* formatCase = plan->caseAt(index);
        if (formatCase == nullptr) continue;
        for (std::size_t position = 0; position < formatCase->expressions.size(); ++position) {
            const std::vector<PlaceholderMatch>& placeholders = formatCase->placeholders[position];
            const bool keep =
                index == 0 && formatCase->plainIsOnlyExpression && placeholders.size() <= kKeptLookUps;
            if (!mentionsMarker(placeholders, context, keep ? &firstCaseValues : nullptr)) {
                firstCaseLookedUp = firstCaseLookedUp || keep;
                continue;
            }
            const std::string& expression = formatCase->expressions[position];
            if (expression.front() == '$') {
                const std::string marker = firstMarkerText(expression, context).value_or("");
                log.debug("Write placeholder (functor shortcut) for '{}': '{}'", segment.name, marker);
                return succeeded(marker);
            }
            if (auto text = substituteOnce(expression, context)) {
                log.debug("Write placeholder substitution for '{}': '{}'", segment.name, *text);
                return succeeded(std::move(*text));
            }
        }
    }

    for (std::size_t index = 0; index < caseCount; ++index) {
        if (!conditionHolds(entries[index], context)) {
            log.debug("Write 'when' condition not met for '{}'", segment.name);
            continue;
        }
        const FormatCase* formatCase = plan->caseAt(index);
        if (formatCase == nullptr) continue;
        const std::vector<std::string>& expressions = formatCase->expressions;
        log.debug("Write expr for '{}': '{}'", segment.name, expressions.front());
        const TarvoExpressionGraph& graph = *formatCase->graph;
        if (graph.expressions.empty()) {
            log.debug("Write parse produced 0 expressions for '{}'", segment.name);
            continue;
        }
        if (!formatCase->plain) {
            FunctorContext functorContext{context, parent, segment.name, {}};
            FormatCallRunner runner(engine.registry(), graph, context, std::move(functorContext),
                                    schema->config);
            FormatResult result = runner.run();
            // A functor that was handed a reference it could not see would format
            // the reference itself as the value.
            if (result.success && resultEchoesPlaceholder(result, expressions)) {
                result = failed("Unresolved placeholder in output");
            }
            log.debug("Write result for '{}': success={} output='{}'", segment.name, result.success,
                      result.output);
            if (result.success) return result;
            continue;
        }
        auto text = substituteScanned(*formatCase->plain, context,
                                      index == 0 && firstCaseLookedUp ? firstCaseValues.data() : nullptr);
        if (!text) {
            log.debug("Write result for '{}': success=false output=''", segment.name);
            continue;
        }
        log.debug("Write result for '{}': success=true output='{}'", segment.name, *text);
        return succeeded(std::move(*text));
    }
    return failed("No format expressions matched");
}

}  // namespace tarvo::resolvers

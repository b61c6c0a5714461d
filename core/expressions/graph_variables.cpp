// GraphVariables: the "{key}" substitutions one graph evaluation makes in its inputs.
// Tested by tests/core/expressions/graph_variables_test.cpp.

#include "expressions/graph_variables.h"

#include <stdexcept>

#include "tarvo/expressions/expression_evaluator.h"

namespace tarvo::core {
namespace {

// A text naming more possible keys than this, or a longer one, is substituted
// from the flattened variables: looking each key up would cost more than
// flattening once, and a key's look-up grows with its length times its dots.
constexpr std::size_t kMostKeys = 64;
constexpr std::size_t kLongestKey = 256;

// Where "{key}" stands in `text` at or after `from`, found without building it.
std::size_t findReference(const std::string& text, std::string_view key, std::size_t from) {
    for (std::size_t at = text.find('{', from); at != std::string::npos; at = text.find('{', at + 1)) {
        const std::size_t close = at + 1 + key.size();
        if (close < text.size() && text[close] == '}' && text.compare(at + 1, key.size(), key) == 0) {
            return at;
        }
    }
    return std::string::npos;
}

// Substitution stops with std::length_error once the text would pass
// kMaxSubstitutedLength: values may name later keys, so each key can multiply
// the text.
void checkLength(std::size_t length, std::string_view key) {
    if (length <= kMaxSubstitutedLength) return;
    throw std::length_error("Substituted text passes the limit of " +
                            std::to_string(kMaxSubstitutedLength) + " bytes at key '" +
                            std::string(key) + "'");
}

// Every "{key}" replaced, each search resuming after the inserted value, so a
// value is not searched again for the same key. The text is built anew in one
// pass: replacing in place would move the rest of the text once per reference.
void replaceReferences(std::string& text, std::string_view key, const std::string& value) {
    std::size_t position = findReference(text, key, 0);
    if (position == std::string::npos) return;
    std::string result;
    std::size_t copied = 0;
    for (; position != std::string::npos; position = findReference(text, key, copied)) {
        checkLength(result.size() + (position - copied) + value.size(), key);
        result.append(text, copied, position - copied);
        result += value;
        copied = position + key.size() + 2;
    }
    checkLength(result.size() + (text.size() - copied), key);
    result.append(text, copied, std::string::npos);
    text = std::move(result);
}

// The entry of `source` under key[begin, end), without building the text when
// it is the empty key (the smallest, so the first if present).
const std::any* entryAt(const Context& source, std::string_view key, std::size_t begin,
                        std::size_t end) {
    if (source.empty()) return nullptr;
    if (begin == end) {
        return source.begin()->first.empty() ? &source.begin()->second : nullptr;
    }
    const auto entry = source.find(std::string(key.substr(begin, end - begin)));
    return entry == source.end() ? nullptr : &entry->second;
}

// What ExpressionEvaluator::flattenMap stores under `key` from the entries of
// `source`, whose key paths are key[0, at) + "." + the entry's key, or the
// entry's key alone when `at` is 0 (no prefix). Only the entries whose paths
// lead to `key` are visited, in flattenMap's order, so the last value found is
// the one flattenMap keeps.
void findFlattened(const Context& source, std::string_view key, std::size_t at,
                   std::optional<std::string>& found) {
    std::size_t begin = 0;
    if (at > 0) {
        if (at >= key.size() || key[at] != '.') return;
        begin = at + 1;
    }
    for (std::size_t end = begin; end <= key.size(); ++end) {
        // Without a prefix an empty key adds none, so its nested entries keep theirs.
        const bool pathEnds = end == key.size() || key[end] == '.' || (at == 0 && end == 0);
        if (!pathEnds) continue;
        const std::any* value = entryAt(source, key, begin, end);
        if (value == nullptr) continue;
        if (const auto* nested = std::any_cast<Context>(value)) {
            findFlattened(*nested, key, end, found);
        } else if (end == key.size()) {
            if (const auto* text = std::any_cast<std::string>(value)) {
                found = *text;
            } else if (const auto* number = std::any_cast<int>(value)) {
                found = std::to_string(*number);
            }
        }
    }
}

std::optional<std::string> findIn(const Context& source, std::string_view key) {
    std::optional<std::string> found;
    findFlattened(source, key, 0, found);
    return found;
}

}  // namespace

GraphVariables::GraphVariables(const TarvoConfig& config, const FunctorContext& context)
    : config_(&config), context_(&context) {}

GraphVariables::GraphVariables(const VariableMap& flattened) : given_(&flattened) {}

std::optional<std::string> GraphVariables::find(std::string_view key) const {
    if (given_ != nullptr) {
        const auto found = given_->find(std::string(key));
        if (found == given_->end()) return std::nullopt;
        return found->second;
    }
    // The sources from the one flattened last, whose values replace the others'.
    if (auto found = findIn(context_->context, key)) return found;
    if (auto found = findIn(context_->variables, key)) return found;
    return findIn(config_->global_variables, key);
}

std::string GraphVariables::substitute(const std::string& text) {
    if (text.find('{') == std::string::npos) return text;
    if (given_ == nullptr && !flattened_) {
        if (auto done = substituteWhole(text)) return std::move(*done);
        if (auto done = substituteByLookUp(text)) return std::move(*done);
    }
    std::string result = text;
    for (const auto& [key, value] : flattened()) replaceReferences(result, key, value);
    return result;
}

// A text that is a single reference, "{key}" (the usual input of a parse
// expression), is the key's value, or stays as it is when no source holds the
// key. Nothing when the text is of another form or the value opens a reference
// of its own, which a later key might replace.
std::optional<std::string> GraphVariables::substituteWhole(const std::string& text) const {
    if (text.size() < 2 || text.size() - 2 > kLongestKey || text.front() != '{' || text.back() != '}') {
        return std::nullopt;
    }
    const std::string_view key(text.data() + 1, text.size() - 2);
    if (key.find_first_of("{}") != std::string_view::npos) return std::nullopt;
    std::optional<std::string> value = find(key);
    if (!value) return text;
    if (value->find('{') != std::string::npos) return std::nullopt;
    return value;
}

// The keys are replaced in ascending order, as from the flattened map; a key
// whose reference is not in the text when its turn comes changes nothing, so
// only the keys that the text names at that point need looking up: the
// smallest such key beyond the last one replaced goes next.
std::optional<std::string> GraphVariables::substituteByLookUp(const std::string& text) const {
    std::string result = text;
    std::optional<std::string> last;
    for (;;) {
        std::optional<std::string_view> next;
        std::optional<std::string> value;
        std::size_t named = 0;
        // Only a "{" before the last "}" opens a key, so each one visited names
        // at least one and the bound on keys ends the scan.
        const auto lastClose = result.rfind('}');
        if (lastClose == std::string::npos) return result;
        for (auto open = result.find('{'); open < lastClose; open = result.find('{', open + 1)) {
            for (auto close = result.find('}', open + 1); close != std::string::npos;
                 close = result.find('}', close + 1)) {
                if (++named > kMostKeys || close - open - 1 > kLongestKey) return std::nullopt;
                const std::string_view key(result.data() + open + 1, close - open - 1);
                if ((last && key <= *last) || (next && key >= *next)) continue;
                if (auto found = find(key)) {
                    next = key;
                    value = std::move(found);
                }
            }
        }
        if (!next) return result;
        last = std::string(*next);
        replaceReferences(result, *last, *value);
    }
}

const VariableMap& GraphVariables::flattened() {
    if (given_ != nullptr) return *given_;
    if (!flattened_) {
        flattened_.emplace(ExpressionEvaluator::prepareGraphVariables({}, *context_, *config_));
    }
    return *flattened_;
}

}  // namespace tarvo::core

// LexiconFunctor: synonyms to canonical values (parse) and back to preferred synonyms (format).
// Tested by tests/core/functors/lexicon_functor_test.cpp.

#include "tarvo/functors/lexicon_functor.h"

#include <algorithm>
#include <optional>
#include <string>

#include "functors/input_value.h"
#include "tarvo/utils.h"
#include "functor_results.h"

namespace tarvo::functors {
namespace {

using core::parseFailure;
using core::formatFailure;

// The "lexicon" variable counts only when it is a Context; otherwise there is no lexicon.
const Context* findLexicon(const FunctorContext& context) {
    const auto found = context.variables.find("lexicon");
    if (found == context.variables.end()) return nullptr;
    return std::any_cast<Context>(&found->second);
}

// A null lexicon, a missing name, or a category that is not a Context all give null.
const Context* findCategory(const Context* lexicon, const std::string& name) {
    if (lexicon == nullptr) return nullptr;
    const auto found = lexicon->find(name);
    return found == lexicon->end() ? nullptr : std::any_cast<Context>(&found->second);
}

// Calls `visit` with each synonym in list order until it returns true; answers whether
// one did. Synonyms are a list of texts, a list of values whose texts count, or one text.
template <typename Visit>
bool anySynonym(const std::any& synonyms, Visit visit) {
    if (const auto* texts = std::any_cast<std::vector<std::string>>(&synonyms)) {
        return std::any_of(texts->begin(), texts->end(), visit);
    }
    if (const auto* values = std::any_cast<std::vector<std::any>>(&synonyms)) {
        return std::any_of(values->begin(), values->end(), [&visit](const std::any& value) {
            const auto* text = std::any_cast<std::string>(&value);
            return text != nullptr && visit(*text);
        });
    }
    // A single text is treated as a one-synonym list. Any other type gives false without calling
    // visit.
    if (const auto* text = std::any_cast<std::string>(&synonyms)) return visit(*text);
    return false;
}

// The preferred synonym: the first one, as stored.
std::optional<std::string> firstSynonym(const std::any& synonyms) {
    std::optional<std::string> first;
    // Returning true stops the walk at the first text. In a list of values, the values that are
    // not texts are passed over.
    anySynonym(synonyms, [&first](const std::string& text) {
        first = text;
        return true;
    });
    return first;
}

// Lower-cased synonym (or a direct entry's category name) to canonical value, over
// every category; a later synonym of the same text wins.
VariableMap lookupLexicon(const Context* lexicon) {
    VariableMap reverse;
    if (lexicon == nullptr) return reverse;
    for (const auto& [category, value] : *lexicon) {
        if (const auto* entries = std::any_cast<Context>(&value)) {
            for (const auto& [canonical, synonyms] : *entries) {
                // Returning false makes every synonym get visited.
                anySynonym(synonyms, [&reverse, &canonical = canonical](const std::string& text) {
                    reverse[core::toLower(text)] = canonical;
                    return false;
                });
            }
        } else if (const auto* direct = std::any_cast<std::string>(&value)) {
            // A direct entry is stored under its category name as written, while parse looks up
            // the lower-cased input.
            reverse[category] = *direct;
        }
    }
    return reverse;
}

// The canonical value within one category whose synonyms hold `key` (lower-cased).
std::optional<std::string> canonicalInCategory(const Context* category, const std::string& key) {
    if (category == nullptr) return std::nullopt;
    for (const auto& [canonical, synonyms] : *category) {
        const bool found = anySynonym(
            synonyms, [&key](const std::string& text) { return core::toLower(text) == key; });
        if (found) return canonical;
    }
    return std::nullopt;
}

// Canonical names are compared ignoring case. An entry whose synonyms hold no text is skipped, and
// the search goes on.
std::optional<std::string> preferredSynonym(const Context& category, const std::string& key) {
    for (const auto& [canonical, synonyms] : category) {
        if (core::toLower(canonical) != key) continue;
        if (std::optional<std::string> first = firstSynonym(synonyms)) return first;
    }
    return std::nullopt;
}

// The first synonym, in the map's order, whose canonical value matches ignoring case. Synonyms
// come back lower-cased, except the category names of direct entries.
std::optional<std::string> synonymFromReverse(const VariableMap& reverse, const std::string& key) {
    for (const auto& [synonym, canonical] : reverse) {
        if (core::toLower(canonical) == key) return synonym;
    }
    return std::nullopt;
}

// An output is optional when its options include "?".
bool isOptional(const FunctorOutput& output) {
    return std::find(output.options.begin(), output.options.end(), "?") != output.options.end();
}

}  // namespace

// Only the first input is used. For example, with colour {red: ["Rouge", "r"]}, input "ROUGE" on
// output colour gives key "rouge" and the value red.
ParseResult LexiconFunctor::parse(const std::vector<InputValue>& inputs,
                                  const std::vector<FunctorOutput>& outputs,
                                  const FunctorContext& context) {
    if (inputs.empty()) return parseFailure("No input value provided");
    if (outputs.empty()) return parseFailure("No output categories provided");
    const std::string text = inputValueToString(inputs.front());
    const std::string key = core::toLower(text);
    const Context* lexicon = findLexicon(context);
    const VariableMap reverse = lookupLexicon(lexicon);

    ParseResult result;
    for (const FunctorOutput& output : outputs) {
        std::optional<std::string> value =
            canonicalInCategory(findCategory(lexicon, output.name), key);
        if (!value) {
            // Synonyms of any category count once the output's own category has none.
            const auto found = reverse.find(key);
            if (found != reverse.end()) value = found->second;
        }
        // An optional output with no match receives the input text unchanged, not lower-cased.
        if (!value && !isOptional(output)) {
            return parseFailure("No Lexicon parse value for: " + text);
        }
        result.outputs[output.name] = ResolvedValue{value.value_or(text), false};
    }
    result.success = true;
    result.message = "Success";
    return result;
}

FormatResult LexiconFunctor::format(const std::vector<InputValue>& inputs,
                                    const FunctorContext& context) {
    if (inputs.empty()) return formatFailure("No input value provided");
    // With two or more inputs the first names the category and the second is the value; any
    // further inputs are ignored.
    const bool hasCategory = inputs.size() >= 2;
    const std::string category = hasCategory ? inputValueToString(inputs[0]) : std::string();
    const std::string value = inputValueToString(hasCategory ? inputs[1] : inputs[0]);
    const std::string key = core::toLower(value);
    const Context* lexicon = findLexicon(context);

    std::optional<std::string> output;
    // An empty category text is treated the same as no category.
    if (!category.empty()) {
        // The category name must exist in the lexicon. If it exists but is not a Context, there
        // are no entries and the call fails with the format message below.
        if (lexicon == nullptr || lexicon->count(category) == 0) {
            return formatFailure("No lexicon category for " + category);
        }
        const Context* entries = findCategory(lexicon, category);
        // For example, category colour and value "RED" give the canonical red, whose first synonym
        // "Rouge" is returned.
        if (entries != nullptr) output = preferredSynonym(*entries, key);
    } else {
        // Without a category, every category's synonyms are searched through the reverse map.
        output = synonymFromReverse(lookupLexicon(lexicon), key);
    }
    if (!output) return formatFailure("No Lexicon format value for: " + value);

    FormatResult result;
    result.success = true;
    result.message = "Success";
    result.output = std::move(*output);
    return result;
}

}  // namespace tarvo::functors

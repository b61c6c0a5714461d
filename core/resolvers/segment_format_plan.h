// A segment's format cases as evaluateFormatExpressions reads them: each case's
// compiled graph and the placeholders of its texts, found once instead of at
// every write. Tested by tests/core/resolvers/segment_formatting_test.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tarvo/expression.h"
#include "tarvo/resolvers/generic_resolver.h"
#include "tarvo/schema.h"
#include "tarvo/types.h"

namespace tarvo::resolvers {

// One "{key}" or "{key:04d}" in a text: [begin, end) covers the braces.
struct PlaceholderMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string key;
    std::string spec;
};

// A text with its placeholders in the order a left-to-right scan finds them.
struct ScannedText {
    std::string text;
    std::vector<PlaceholderMatch> placeholders;
};

// One format case: its expression list as written, the graph compiled from it,
// the placeholders of every expression, and those of the text a plain case
// (no functor call, no inputs) substitutes.
struct FormatCase {
    std::vector<std::string> expressions;
    const TarvoExpressionGraph* graph = nullptr;
    std::vector<std::vector<PlaceholderMatch>> placeholders;
    std::optional<ScannedText> plain;
    // The plain text is the case's only expression: both have the same placeholders.
    bool plainIsOnlyExpression = false;
};

// The expression list of a format entry, or null when it names none.
const std::vector<std::string>* caseExpressions(const Context& entry);

// Every placeholder of the text, in order.
std::vector<PlaceholderMatch> scanPlaceholders(const std::string& text);

class SegmentFormatPlan {
public:
    // Graphs come from the engine's cache, which outlives the plan.
    SegmentFormatPlan(GenericResolver::Impl& engine, const TarvoSegment& segment, const TarvoSchema& schema);

    // The segment's format entries still name the expressions the plan was built
    // from. Records may be edited from Python after a plan was made, and a new
    // list may sit at the old one's address, so the texts themselves are compared.
    bool builtFrom(const TarvoSegment& segment) const;

    // The case of the entry at `index`, or null when that entry names no expressions.
    const FormatCase* caseAt(std::size_t index) const {
        return cases_[index] ? &*cases_[index] : nullptr;
    }
    std::size_t caseCount() const { return cases_.size(); }

private:
    std::vector<std::optional<FormatCase>> cases_;
};

}  // namespace tarvo::resolvers

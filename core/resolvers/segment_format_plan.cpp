// A segment's format cases compiled once (see segment_format_plan.h).
#include "resolvers/segment_format_plan.h"

#include <any>

#include "resolvers/resolver_engine.h"
#include "resolvers/segment_formatting.h"

namespace tarvo::resolvers {
namespace {

// The graph comes from the engine's cache, so the same expressions under the same aliases share
// one graph; one placeholder scan is kept per expression, in order.
FormatCase compileCase(GenericResolver::Impl& engine, const std::vector<std::string>& expressions,
                       const TarvoSchema& schema) {
    FormatCase compiled;
    compiled.expressions = expressions;
    compiled.graph = &engine.compiledGraph(expressions, schema);
    for (const std::string& expression : expressions) compiled.placeholders.push_back(scanPlaceholders(expression));
    if (!compiled.graph->expressions.empty()) {
        const TarvoExpression& last = compiled.graph->expressions.back();
        // A last expression with no functor and no inputs is literal text; its scanned
        // placeholders become the plain form, and plainIsOnlyExpression marks a case whose only
        // expression is exactly that text.
        if (!last.functor_info && last.inputs.empty()) {
            compiled.plain = ScannedText{last.raw, scanPlaceholders(last.raw)};
            compiled.plainIsOnlyExpression = expressions.size() == 1 && expressions.front() == last.raw;
        }
    }
    return compiled;
}

}  // namespace

const std::vector<std::string>* caseExpressions(const Context& entry) {
    auto found = entry.find("expressions");
    if (found == entry.end()) return nullptr;
    const auto* list = std::any_cast<std::vector<std::string>>(&found->second);
    // A missing key, a value that is not a string vector, or an empty list all give null, meaning
    // the entry has no case.
    return list != nullptr && !list->empty() ? list : nullptr;
}

std::vector<PlaceholderMatch> scanPlaceholders(const std::string& text) {
    std::vector<PlaceholderMatch> found;
    // Each search resumes at the previous match's end, so matches never overlap and come in text
    // order.
    for (auto placeholder = findPlaceholder(text); placeholder; placeholder = findPlaceholder(text, placeholder->end)) {
        found.push_back(std::move(*placeholder));
    }
    return found;
}

SegmentFormatPlan::SegmentFormatPlan(GenericResolver::Impl& engine, const TarvoSegment& segment,
                                     const TarvoSchema& schema) {
    cases_.reserve(segment.format.size());
    for (const Context& entry : segment.format) {
        const auto* expressions = caseExpressions(entry);
        // Each format entry gets one slot, nullopt where it has no expressions, so slot indexes
        // line up with segment.format.
        cases_.push_back(expressions != nullptr ? std::optional<FormatCase>(compileCase(engine, *expressions, schema))
                                                : std::nullopt);
    }
}

bool SegmentFormatPlan::builtFrom(const TarvoSegment& segment) const {
    if (segment.format.size() != cases_.size()) return false;
    for (std::size_t index = 0; index < cases_.size(); ++index) {
        const auto* expressions = caseExpressions(segment.format[index]);
        // The plan is stale when an entry gains or loses expressions or its list differs; other
        // keys of an entry are not compared.
        if ((expressions != nullptr) != cases_[index].has_value()) return false;
        if (expressions != nullptr && *expressions != cases_[index]->expressions) return false;
    }
    return true;
}

}  // namespace tarvo::resolvers

// One schema segment formatted as text: evaluateFormatExpressions and the placeholder
// text it shares. Tested by tests/core/resolvers/segment_formatting_test.cpp.
#pragma once

#include <any>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "resolvers/resolver_engine.h"
#include "resolvers/segment_format_plan.h"
#include "tarvo/types.h"

// Placeholder text shared by segment formatting, the segment-text step of the
// format walk and template formatting.
namespace tarvo::resolvers {

// Caller values are expanded again when they hold placeholders; these bound the
// work one text may cause, so that a value chain that doubles at every step, a
// cycle, or a huge field width fails instead of exhausting memory.
inline constexpr std::size_t kMaxSubstitutionPasses = 1024;
inline constexpr std::size_t kMaxFormattedLength = 64 * 1024;

// The first placeholder at or after `from`. The grammar is that of the pattern
// \{([^}:]+)(?::([^}]+))?\} searched leftmost, but scanned by hand in linear time:
// the texts searched are caller values of any length.
std::optional<PlaceholderMatch> findPlaceholder(const std::string& text, std::size_t from = 0);

// The value under a dotted key path, or null when the path does not exist
// (where getNestedValue would throw); nothing is copied. An empty path gives an
// empty value, as getNestedValue does.
const std::any* findNestedValue(const Context& context, const std::string& keyPath);

// The text of one context value, padded as asked ("04d" pads integers with
// zeros). Independent of the global locale. Empty for values that have no text.
// Throws std::invalid_argument or std::out_of_range for an unreadable width, and
// std::out_of_range for a width above kMaxFormattedLength.
std::optional<std::string> formatAnyValue(const std::any& value, const std::string& spec);

// True when `output` still shows a placeholder that `expressions` were written
// with (in any letter case, as a case-converting functor may echo it), or a
// nested-call marker: the reference was never filled and must not pass for a value.
bool echoesPlaceholder(const std::string& output, const std::vector<std::string>& expressions);

// The segment's format cases tried against the context; the first that gives a
// text wins. The parent reaches the functors as their `parent`.
FormatResult evaluateFormatExpressions(GenericResolver::Impl& engine, const TarvoSegment& segment,
                                       const Context& context, const std::string& parent,
                                       const SchemaPtr& schema);

}  // namespace tarvo::resolvers

// GraphVariables: the "{key}" substitutions one graph evaluation makes in its inputs.
// Tested by tests/core/expressions/graph_variables_test.cpp.

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tarvo/functor_types.h"
#include "tarvo/schema.h"
#include "tarvo/types.h"

namespace tarvo::core {

// The longest text a substitution may make. Locations and their values are far
// shorter; a hostile one whose values name one another could otherwise multiply
// with every key.
inline constexpr std::size_t kMaxSubstitutedLength = std::size_t{16} * 1024 * 1024;

// The variables of one evaluation: the configuration's globals, the caller's
// variables and the caller's context, flattened to dotted key paths, a later
// source replacing an earlier one (ExpressionEvaluator::prepareGraphVariables).
// Flattening every source for each evaluation costs more than the few inputs
// that name a variable, so the sources are read for the keys a text names and
// flattened only when a text names too many possible keys to look up each.
class GraphVariables {
public:
    // Read from the sources as needed; they must outlive this object.
    GraphVariables(const TarvoConfig& config, const FunctorContext& context);
    GraphVariables(const TarvoConfig&&, const FunctorContext&) = delete;
    GraphVariables(const TarvoConfig&, const FunctorContext&&) = delete;
    // Variables flattened already; the map must outlive this object.
    explicit GraphVariables(const VariableMap& flattened);
    explicit GraphVariables(const VariableMap&&) = delete;

    // ExpressionEvaluator::substituteVariables of the text with these variables;
    // std::length_error for a result longer than kMaxSubstitutedLength.
    std::string substitute(const std::string& text);

    // The text the flattened sources hold under `key`, if any.
    std::optional<std::string> find(std::string_view key) const;

private:
    std::optional<std::string> substituteWhole(const std::string& text) const;
    std::optional<std::string> substituteByLookUp(const std::string& text) const;
    const VariableMap& flattened();

    const TarvoConfig* config_ = nullptr;
    const FunctorContext* context_ = nullptr;
    const VariableMap* given_ = nullptr;
    std::optional<VariableMap> flattened_;
};

}  // namespace tarvo::core

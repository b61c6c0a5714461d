// GraphIndex: compiled expression graphs found by their expression list and the
// aliases their calls use. Tested by tests/core/resolvers/example_layout_test.cpp
// (edits of a built schema) and segment_parsing_test.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarvo/expression.h"
#include "tarvo/types.h"

namespace tarvo::resolvers {

// The engine's graph cache is keyed by a text holding the expressions and the
// whole alias table; building and hashing that text for every segment a walk
// visits costs more than evaluating a small graph. A graph depends on the
// aliases only through the names its calls use, each written after a "$", so
// this index finds it by the list itself and checks just those aliases. Every
// entry stands for an entry of the engine's cache, so it grows no further.
// A few slots remember where the lists asked for last lie, which spares the
// hashing while the walk revisits them; the list found there is compared whole.
class GraphIndex {
public:
    // The graph remembered for this list with these aliases, or null.
    const TarvoExpressionGraph* find(const std::vector<std::string>& expressions,
                                     const VariableMap& aliases);
    // The graph must outlive this index.
    void remember(const std::vector<std::string>& expressions, const VariableMap& aliases,
                  const TarvoExpressionGraph& graph);

private:
    // Each name written after a "$", with what the aliases held under it.
    using AliasUses = std::vector<std::pair<std::string, std::optional<std::string>>>;
    struct Compiled {
        AliasUses uses;
        const TarvoExpressionGraph* graph = nullptr;
    };
    struct ListHash {
        std::size_t operator()(const std::vector<std::string>& expressions) const;
    };

    using ByList = std::unordered_map<std::vector<std::string>, std::vector<Compiled>, ListHash>;
    // Where a list was asked for, and its entry (nodes of ByList do not move).
    struct Recent {
        const std::vector<std::string>* list = nullptr;
        const ByList::value_type* entry = nullptr;
        std::size_t compiled = 0;
    };
    static constexpr std::size_t kRecentSlots = 256;

    static AliasUses aliasUses(const std::vector<std::string>& expressions, const VariableMap& aliases);
    static bool sameUses(const AliasUses& uses, const VariableMap& aliases);
    static std::size_t slotOf(const std::vector<std::string>& expressions);

    ByList byList_;
    std::array<Recent, kRecentSlots> recent_{};
};

}  // namespace tarvo::resolvers

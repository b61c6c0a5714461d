// GraphIndex: compiled expression graphs found by their expression list and the
// aliases their calls use. Tested by tests/core/resolvers/example_layout_test.cpp
// (edits of a built schema) and segment_parsing_test.cpp.
#include "resolvers/graph_index.h"

#include <algorithm>
#include <cstdint>
#include <functional>

#include "ascii.h"

namespace tarvo::resolvers {
namespace {

bool isNameCharacter(char c) { return core::ascii::isAlnum(c) || c == '_' || c == '.'; }

}  // namespace

// Seeded with the count, then each expression's hash is folded in times 31, so order counts:
// ["a","b"] and ["b","a"] hash apart. The unsigned arithmetic wraps on overflow.
std::size_t GraphIndex::ListHash::operator()(const std::vector<std::string>& expressions) const {
    std::size_t hash = expressions.size();
    for (const std::string& expression : expressions) {
        hash = hash * 31 + std::hash<std::string>{}(expression);
    }
    return hash;
}

// A call's functor name is the longest run of name characters after its "$";
// every such run is listed once, a few that no call uses included.
GraphIndex::AliasUses GraphIndex::aliasUses(const std::vector<std::string>& expressions,
                                            const VariableMap& aliases) {
    std::vector<std::string> names;
    for (const std::string& expression : expressions) {
        // Each "$" starts its own run, so "$$x" yields an empty name and then "x".
        for (auto at = expression.find('$'); at != std::string::npos; at = expression.find('$', at + 1)) {
            auto end = at + 1;
            while (end < expression.size() && isNameCharacter(expression[end])) ++end;
            names.push_back(expression.substr(at + 1, end - at - 1));
        }
    }
    // Sorted and deduplicated so that each name is looked up once in sameUses.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    AliasUses uses;
    uses.reserve(names.size());
    for (std::string& name : names) {
        const auto alias = aliases.find(name);
        // A name with no alias is kept as nullopt, so a later table that adds it no longer
        // matches.
        uses.emplace_back(std::move(name), alias == aliases.end()
                                               ? std::nullopt
                                               : std::optional<std::string>(alias->second));
    }
    return uses;
}

bool GraphIndex::sameUses(const AliasUses& uses, const VariableMap& aliases) {
    return std::all_of(uses.begin(), uses.end(), [&aliases](const auto& use) {
        const auto alias = aliases.find(use.first);
        // Absent on both sides matches; present on both sides needs equal text. No uses at all
        // matches any alias table.
        return alias == aliases.end() ? !use.second : use.second && alias->second == *use.second;
    });
}

std::size_t GraphIndex::slotOf(const std::vector<std::string>& expressions) {
    // Heap addresses share their low bits; fold in higher ones.
    const auto address = reinterpret_cast<std::uintptr_t>(&expressions);
    // For example, address 0x1230 gives (0x123 ^ 0x1) % 256 = 34.
    return ((address >> 4) ^ (address >> 12)) % kRecentSlots;
}

const TarvoExpressionGraph* GraphIndex::find(const std::vector<std::string>& expressions,
                                             const VariableMap& aliases) {
    Recent& recent = recent_[slotOf(expressions)];
    // A slot starts with a null list, which never equals a live address, so entry is only read
    // once the address matched. A different list may later sit at the same address, hence the
    // whole compare.
    if (recent.list == &expressions && recent.entry->first == expressions) {
        const Compiled& compiled = recent.entry->second[recent.compiled];
        if (sameUses(compiled.uses, aliases)) return compiled.graph;
    }
    const auto listed = byList_.find(expressions);
    if (listed == byList_.end()) return nullptr;
    // The first compiled graph whose uses match wins and takes this list's slot.
    for (std::size_t i = 0; i < listed->second.size(); ++i) {
        if (!sameUses(listed->second[i].uses, aliases)) continue;
        recent = {&expressions, &*listed, i};
        return listed->second[i].graph;
    }
    return nullptr;
}

void GraphIndex::remember(const std::vector<std::string>& expressions, const VariableMap& aliases,
                          const TarvoExpressionGraph& graph) {
    // An existing list keeps its entry, and the new graph is appended after those with other alias
    // uses.
    auto& entry = *byList_.try_emplace(expressions).first;
    entry.second.push_back({aliasUses(expressions, aliases), &graph});
    recent_[slotOf(expressions)] = {&expressions, &entry, entry.second.size() - 1};
}

}  // namespace tarvo::resolvers

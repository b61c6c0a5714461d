// The context helpers (nested values, merges) and the text helpers every layer shares.
// Tested by tests/core/utils_test.cpp.

#pragma once

#include <any>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/types.h"

namespace tarvo::core {

// Copy of the value under a dotted key path; an empty path gives an empty value.
// Throws std::out_of_range ("Key not found: ..." / "Key path is not nested: ...").
TARVO_API std::any getNestedValue(const Context& context, const std::string& keyPath);

// As above, with `defaultValue` in place of the out_of_range exception.
TARVO_API std::any getNestedValue(const Context& context, const std::string& keyPath,
                                  const std::any& defaultValue);

// Stores a copy of `value`, creating (or replacing non-dictionary) intermediate entries.
TARVO_API void setNestedValue(Context& context, const std::string& keyPath, const std::any& value);

// As above, storing `value` itself.
TARVO_API void setNestedValue(Context& context, const std::string& keyPath, std::any&& value);

// Appends to the list under the key path; a non-list value there is left unchanged.
// The flag is accepted for callers' sake and has no effect.
TARVO_API void appendNestedValue(Context& context, const std::string& keyPath,
                                 const std::any& value, bool flag);

// Merges `source` into `target`, recursing where both sides hold a dictionary.
TARVO_API void deepMerge(Context& target, const Context& source);

// The same merge, taking the values out of `source` instead of copying them.
TARVO_API void deepMerge(Context& target, Context&& source);

TARVO_API std::vector<std::string> ensureList(const std::any& value);

// Fields between delimiters with std::getline semantics (no trailing empty field).
TARVO_API std::vector<std::string> splitString(const std::string& text, char delimiter);

TARVO_API std::string joinStrings(const std::vector<std::string>& parts,
                                  const std::string& separator);

// ASCII-only and locale-independent: other bytes pass through unchanged.
TARVO_API std::string toLower(const std::string& text);
TARVO_API std::string toUpper(const std::string& text);
TARVO_API std::string toTitle(const std::string& text);

// Case-insensitive match with "*" and "?" and a single backtrack point.
TARVO_API bool globMatch(const std::string& pattern, const std::string& text);

// Whether the text holds "*" or "?", which globMatch reads as wildcards.
TARVO_API bool hasGlobWildcard(const std::string& text);

// Replaces ${NAME} references with environment values, re-scanning after each one.
// A name that holds '=' or NUL is unset: no environment variable has such a name.
TARVO_API std::string expandEnvironmentVariables(const std::string& text);
// As above, with the values taken from `environment` (a name it lacks is unset),
// such as a copy of the environment taken earlier.
TARVO_API std::string expandEnvironmentVariables(const std::string& text,
                                                 const std::unordered_map<std::string, std::string>& environment);

// Replaces every "{key}" with its value, keys in ascending order.
TARVO_API std::string formatWithVars(const std::string& text, const VariableMap& variables);

}  // namespace tarvo::core

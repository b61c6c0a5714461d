// The context key paths a segment uses, and the leaf key paths of a context.
// Tested by tests/core/resolvers/segment_key_paths_test.cpp.
#include "tarvo/resolvers/segment_key_paths.h"

#include <algorithm>

namespace tarvo::core {
namespace {

// Keeps `keys` free of empty strings and duplicates; the linear search leaves each key where it
// first appeared.
void addUniqueKey(std::vector<std::string>& keys, const std::string& key) {
    if (key.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) return;
    keys.push_back(key);
}

// Recurses into every value that is itself a Context, so only non-Context values become keys; an
// empty nested Context adds none. Example: {"a": {"b": 1}} with an empty prefix gives "a.b".
void appendLeafKeys(const Context& context, const std::string& prefix, std::vector<std::string>& keys) {
    for (const auto& [key, value] : context) {
        const std::string full = prefix.empty() ? key : prefix + "." + key;
        if (const auto* nested = std::any_cast<Context>(&value)) {
            appendLeafKeys(*nested, full, keys);
        } else {
            keys.push_back(full);
        }
    }
}

}  // namespace

std::vector<std::string> flattenPlaceholderKeys(const Context& context, const std::string& prefix) {
    std::vector<std::string> keys;
    appendLeafKeys(context, prefix, keys);
    return keys;
}

// Order: update keys, then target names, then placeholder leaf paths, then the segment name, each
// kept once at its first position.
std::vector<std::string> collectSegmentKeyPaths(const TarvoSegment& segment) {
    std::vector<std::string> keys;
    for (const std::string& key : segment.format_update_keys) addUniqueKey(keys, key);
    for (const auto& [name, target] : segment.targets) addUniqueKey(keys, name);
    for (const std::string& key : flattenPlaceholderKeys(segment.placeholders, "")) addUniqueKey(keys, key);
    addUniqueKey(keys, segment.name);
    return keys;
}

}  // namespace tarvo::core

// The context helpers (nested values, merges) and the text helpers every layer shares.
// Tested by tests/core/utils_test.cpp.

#include "tarvo/utils.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "ascii.h"
#include "environment.h"

namespace tarvo::core {
namespace {

// A value that refers to itself, directly or through others, would be
// expanded forever; past this many substitutions the rest stays as it is.
constexpr int kMaxEnvironmentExpansions = 256;

// Where "${" name "}" stands in a text, the name holding at least one character
// and no "}".
struct EnvironmentReference {
    std::size_t begin;
    std::size_t end;  // just after the closing brace
};

// The first reference, as a search for \$\{([^}]+)\} finds it. Scanned by hand:
// environment values make the text as long as they like.
std::optional<EnvironmentReference> findEnvironmentReference(const std::string& text) {
    for (std::size_t at = text.find("${"); at != std::string::npos; at = text.find("${", at + 1)) {
        if (at + 2 < text.size() && text[at + 2] == '}') continue;
        const std::size_t close = text.find('}', at + 2);
        // No brace closes this one, so none closes a later one either.
        if (close == std::string::npos) return std::nullopt;
        return EnvironmentReference{at, close + 1};
    }
    return std::nullopt;
}

// Walks all keys but the last, creating or replacing intermediate dictionaries,
// and returns the dictionary that holds the last key.
Context& descendCreating(Context& context, const std::vector<std::string>& keys) {
    Context* current = &context;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        std::any& entry = (*current)[keys[i]];
        if (entry.type() != typeid(Context)) entry = Context{};
        current = std::any_cast<Context>(&entry);
    }
    return *current;
}

// The entry a key path names, created with its intermediate dictionaries; null
// for a path without keys.
std::any* nestedEntry(Context& context, const std::string& keyPath) {
    // A plain key (the common case) names its entry directly.
    if (!keyPath.empty() && keyPath.find('.') == std::string::npos) return &context[keyPath];
    const std::vector<std::string> keys = splitString(keyPath, '.');
    if (keys.empty()) return nullptr;
    return &descendCreating(context, keys)[keys.back()];
}

template <typename Transform>
std::string mapBytes(const std::string& text, Transform transform) {
    std::string result = text;
    for (char& c : result) c = transform(c);
    return result;
}

}  // namespace

std::any getNestedValue(const Context& context, const std::string& keyPath) {
    const std::vector<std::string> keys = splitString(keyPath, '.');
    if (keys.empty()) return {};
    const Context* current = &context;
    for (std::size_t i = 0;; ++i) {
        auto found = current->find(keys[i]);
        if (found == current->end()) throw std::out_of_range("Key not found: " + keyPath);
        if (i + 1 == keys.size()) return found->second;
        current = std::any_cast<Context>(&found->second);
        if (current == nullptr) throw std::out_of_range("Key path is not nested: " + keyPath);
    }
}

std::any getNestedValue(const Context& context, const std::string& keyPath,
                        const std::any& defaultValue) {
    try {
        return getNestedValue(context, keyPath);
    } catch (const std::out_of_range&) {
        return defaultValue;
    }
}

void setNestedValue(Context& context, const std::string& keyPath, const std::any& value) {
    if (std::any* entry = nestedEntry(context, keyPath)) *entry = value;
}

void setNestedValue(Context& context, const std::string& keyPath, std::any&& value) {
    if (std::any* entry = nestedEntry(context, keyPath)) *entry = std::move(value);
}

void appendNestedValue(Context& context, const std::string& keyPath, const std::any& value,
                       bool /*flag*/) {
    const std::vector<std::string> keys = splitString(keyPath, '.');
    if (keys.empty()) return;
    Context& holder = descendCreating(context, keys);
    auto found = holder.find(keys.back());
    if (found == holder.end()) {
        holder.emplace(keys.back(), std::vector<std::any>{value});
    } else if (auto* list = std::any_cast<std::vector<std::any>>(&found->second)) {
        list->push_back(value);
    }
}

// A key the target lacks takes the source's node itself, key and value, so the
// walks' merge of every parsed segment allocates nothing.
void deepMerge(Context& target, Context&& source) {
    for (auto entry = source.begin(); entry != source.end();) {
        auto next = std::next(entry);
        auto found = target.lower_bound(entry->first);
        if (found == target.end() || found->first != entry->first) {
            target.insert(found, source.extract(entry));
        } else {
            auto* targetChild = std::any_cast<Context>(&found->second);
            auto* sourceChild = std::any_cast<Context>(&entry->second);
            if (targetChild != nullptr && sourceChild != nullptr) {
                deepMerge(*targetChild, std::move(*sourceChild));
            } else {
                found->second = std::move(entry->second);
            }
        }
        entry = next;
    }
}

void deepMerge(Context& target, const Context& source) {
    for (const auto& [key, value] : source) {
        auto found = target.find(key);
        if (found != target.end()) {
            auto* targetChild = std::any_cast<Context>(&found->second);
            const auto* sourceChild = std::any_cast<Context>(&value);
            if (targetChild != nullptr && sourceChild != nullptr) {
                deepMerge(*targetChild, *sourceChild);
                continue;
            }
        }
        target[key] = value;
    }
}

std::vector<std::string> ensureList(const std::any& value) {
    if (const auto* text = std::any_cast<std::string>(&value)) return {*text};
    if (const auto* list = std::any_cast<std::vector<std::string>>(&value)) return *list;
    return {};
}

// The fields std::getline would read, without a stream: key paths are split on
// every context access, so this is hot.
std::vector<std::string> splitString(const std::string& text, char delimiter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            parts.emplace_back(text, start);
            break;
        }
        parts.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return parts;
}

std::string joinStrings(const std::vector<std::string>& parts, const std::string& separator) {
    std::string result;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result += separator;
        result += parts[i];
    }
    return result;
}

std::string toLower(const std::string& text) { return mapBytes(text, ascii::toLower); }

std::string toUpper(const std::string& text) { return mapBytes(text, ascii::toUpper); }

std::string toTitle(const std::string& text) {
    bool wordStart = true;
    return mapBytes(text, [&wordStart](char c) {
        if (ascii::isSpace(c) || c == '-' || c == '_') {
            wordStart = true;
            return c;
        }
        const char mapped = wordStart ? ascii::toUpper(c) : ascii::toLower(c);
        wordStart = false;
        return mapped;
    });
}

bool globMatch(const std::string& pattern, const std::string& text) {
    const std::string p = toLower(pattern);
    const std::string t = toLower(text);
    std::size_t pi = 0;
    std::size_t ti = 0;
    std::size_t star = std::string::npos;
    std::size_t mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && (p[pi] == t[ti] || p[pi] == '?')) {
            ++pi;
            ++ti;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ti;
        } else if (star != std::string::npos) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// Asked of every candidate's root for every location: one pass over the text,
// where find_first_of searches the set once per character.
bool hasGlobWildcard(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c == '*' || c == '?'; });
}

namespace {

template <typename Lookup>
std::string expandWith(const std::string& text, const Lookup& valueOf) {
    std::string current = text;
    for (int pass = 0; pass < kMaxEnvironmentExpansions; ++pass) {
        const auto reference = findEnvironmentReference(current);
        if (!reference) break;
        const std::string name = current.substr(reference->begin + 2, reference->end - reference->begin - 3);
        const char* value = valueOf(name);
        current.replace(reference->begin, reference->end - reference->begin, value != nullptr ? value : "");
    }
    return current;
}

}  // namespace

std::string expandEnvironmentVariables(const std::string& text) { return expandWith(text, environmentValue); }

// The same names are unset as in the process's environment, so that a copy of
// it answers as the environment itself does.
std::string expandEnvironmentVariables(const std::string& text,
                                       const std::unordered_map<std::string, std::string>& environment) {
    return expandWith(text, [&environment](const std::string& name) -> const char* {
        if (!isEnvironmentName(name)) return nullptr;
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

std::string formatWithVars(const std::string& text, const VariableMap& variables) {
    std::string result = text;
    for (const auto& [key, value] : variables) {
        const std::string token = "{" + key + "}";
        for (std::size_t at = result.find(token); at != std::string::npos;
             at = result.find(token, at + value.size())) {
            result.replace(at, token.size(), value);
        }
    }
    return result;
}

}  // namespace tarvo::core

/*
 * Caches each compiled std::regex by flags, then by pattern text. A compile failure is stored as
 * its regex_error, so get throws that error again on each call instead of recompiling.
 */
#include "regex_cache.h"

namespace tarvo::core {
namespace {

std::variant<std::regex, std::regex_error> compile(const std::string& pattern,
                                                   std::regex::flag_type flags) {
    try {
        return std::regex(pattern, flags);
    } catch (const std::regex_error& error) {
        return error;
    }
}

}  // namespace

const std::regex& RegexCache::get(const std::string& pattern, std::regex::flag_type flags) {
    // operator[] adds an empty map for flags not seen before, which is why get is not const.
    auto& byText = compiled_[flags];
    auto found = byText.find(pattern);
    if (found == byText.end()) found = byText.emplace(pattern, compile(pattern, flags)).first;
    if (const auto* error = std::get_if<std::regex_error>(&found->second)) throw *error;
    return std::get<std::regex>(found->second);
}

}  // namespace tarvo::core

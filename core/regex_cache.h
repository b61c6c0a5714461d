#pragma once

#include <map>
#include <regex>
#include <string>
#include <unordered_map>
#include <variant>

namespace tarvo::core {

// Compiled regular expressions by pattern text and flags. Schema patterns are
// matched on every resolution; compiling each once keeps that cheap. A pattern
// that failed to compile is remembered with its error, which is raised again on
// every later request, so callers see exactly what compiling would have done.
class RegexCache {
public:
    // The compiled expression; throws the std::regex_error of compiling it.
    const std::regex& get(const std::string& pattern,
                          std::regex::flag_type flags = std::regex::ECMAScript);

private:
    using Entry = std::variant<std::regex, std::regex_error>;
    // By flags, then by text: a look-up copies nothing.
    std::map<std::regex::flag_type, std::unordered_map<std::string, Entry>> compiled_;
};

}  // namespace tarvo::core

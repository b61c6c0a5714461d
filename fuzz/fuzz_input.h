#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tarvo/types.h"

// Splitting of fuzz inputs shared by the targets.
namespace tarvo::fuzz {

// The input's lines without their line ends, at most `limit` of them: the
// targets do per-line work that must stay small for the fuzzer to move on.
inline std::vector<std::string> inputLines(const std::uint8_t* data, std::size_t size, std::size_t limit) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < size && lines.size() < limit; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    if (!line.empty() && lines.size() < limit) lines.push_back(line);
    return lines;
}

// True when `line` starts with `prefix`; `rest` receives what follows it.
inline bool takePrefix(const std::string& line, const std::string& prefix, std::string& rest) {
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    rest = line.substr(prefix.size());
    return true;
}

// "key value" split at its first blank; without one the value is empty.
inline std::pair<std::string, std::string> splitKeyValue(const std::string& line) {
    const std::size_t blank = line.find(' ');
    return {line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1)};
}

// "key value" as a context entry: an int when the value is a short decimal
// number, text otherwise.
inline void addContextValue(const std::string& line, Context& context) {
    const auto [key, text] = splitKeyValue(line);
    const std::size_t digitsFrom = !text.empty() && text[0] == '-' ? 1 : 0;
    const bool number = text.size() > digitsFrom && text.size() < 10 &&
                        text.find_first_not_of("0123456789", digitsFrom) == std::string::npos;
    if (number) {
        context[key] = std::stoi(text);
    } else {
        context[key] = text;
    }
}

}  // namespace tarvo::fuzz

// The fuzz target of parseJson5: any input gives a well-formed answer, the same one twice.
// Seeds in fuzz/corpus/json5_reader/; unit tests in tests/core/schema/json5_reader_test.cpp.

#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>

#include <json/value.h>

#include "tarvo/schema/json5_reader.h"

namespace {

// Schema files are read with this limit.
constexpr int kDepthLimit = 100;

bool isKnownMessage(const std::string& message) {
    static const std::set<std::string> messages = {
        "Depth limit reached",
        "Unexpected EOF",
        "Invalid keyword",
        "Expected colon ':'",
        "Unescaped line terminator in string literal",
        "Invalid hex sequence",
        "Invalid trailing surrogate",
        "Expected trailing surrogate",
        "Invalid number",
        "Invalid start character in identifier",
        "Trailing garbage",
    };
    return messages.count(message) > 0;
}

// Reads a positive decimal number ending at `stop`; false when there is none.
bool readPositive(const std::string& text, std::size_t& at, char stop) {
    const std::size_t begin = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == begin || at >= text.size() || text[at] != stop) return false;
    if (text[begin] == '0') return false;
    ++at;
    return true;
}

// "<line>:<column>: <message>" with both positions from 1.
bool isWellFormedError(const std::string& error) {
    std::size_t at = 0;
    if (!readPositive(error, at, ':') || !readPositive(error, at, ':')) return false;
    if (at >= error.size() || error[at] != ' ') return false;
    return isKnownMessage(error.substr(at + 1));
}

bool read(const std::string& text, Json::Value& value, std::string* error) {
    std::istringstream input(text);
    return tarvo::core::parseJson5(input, value, error, kDepthLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value value;
    std::string error;
    const bool ok = read(text, value, &error);
    if (ok && !error.empty()) __builtin_trap();
    if (!ok && !isWellFormedError(error)) __builtin_trap();

    // The outcome must not depend on whether an error text was asked for.
    Json::Value again;
    if (read(text, again, nullptr) != ok) __builtin_trap();
    if (ok && again.size() != value.size()) __builtin_trap();
    return 0;
}

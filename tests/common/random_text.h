#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace tarvo::test_support {

// Deterministic texts over a small alphabet: short enough for std::regex to
// finish, dense enough in the alphabet's special characters to reach every
// branch of a scanner or a pattern.
class RandomText {
public:
    explicit RandomText(std::uint32_t seed = 20261214) : generator_(seed) {}

    std::string operator()(std::string_view alphabet, std::size_t maxLength) {
        std::string text(below(maxLength + 1), ' ');
        for (char& c : text) c = alphabet[below(alphabet.size())];
        return text;
    }

    // A number in [0, bound), bound at most 2^32. The standard fixes the
    // generator's output but leaves each library its own distributions, so the
    // reduction is done here: the texts are the same whichever library runs them.
    std::size_t below(std::size_t bound) {
        constexpr std::uint64_t kRange = std::uint64_t{1} << 32;
        const std::uint64_t accepted = kRange - kRange % bound;
        std::uint64_t draw = generator_();
        while (draw >= accepted) draw = generator_();
        return static_cast<std::size_t>(draw % bound);
    }

private:
    std::mt19937 generator_;
};

// A generated text in quotes, its line breaks and tabs written as escapes, for
// failure messages.
inline std::string shown(std::string_view text) {
    std::string escaped = "'";
    for (const char c : text) {
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t') {
            escaped += "\\t";
        } else {
            escaped += c;
        }
    }
    return escaped + "'";
}

}  // namespace tarvo::test_support

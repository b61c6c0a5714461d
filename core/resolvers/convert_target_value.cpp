// convertTargetValue: a text parsed into the type a segment target declares.
// Tested by tests/core/resolvers/convert_target_value_test.cpp.
#include "tarvo/resolvers/convert_target_value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "ascii.h"
#include "leading_double.h"
#include "tarvo/utils.h"

namespace tarvo::core {
namespace {

std::string_view skipWhiteSpace(std::string_view text) {
    while (!text.empty() && ascii::isSpace(text.front())) text.remove_prefix(1);
    return text;
}

// The sign that may open a number; false when a second sign follows it, which
// from_chars would otherwise accept.
bool takeSign(std::string_view& text, bool& negative) {
    negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    return text.empty() || (text.front() != '+' && text.front() != '-');
}

// Leading white space, a sign, then decimal digits up to the first other
// character; no digit or a value outside int is no number.
std::optional<int> parseLeadingInt(std::string_view text) {
    text = skipWhiteSpace(text);
    bool negative = false;
    if (!takeSign(text, negative) || text.empty() || !ascii::isDigit(text.front())) {
        return std::nullopt;
    }
    long long magnitude = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (result.ec != std::errc()) return std::nullopt;
    const long long value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// The leading number as the C library reads it in the C locale, where a decimal
// result below the smallest normal double is out of range too. Hexadecimal digits
// convert exactly unless they exceed the precision, so a small result written
// in them is accepted as written.
std::optional<double> parseLeadingDouble(std::string_view text) {
    const auto number = readLeadingDouble(text);
    if (!number) return std::nullopt;
    if (!number->hexadecimal && std::fpclassify(number->value) == FP_SUBNORMAL) return std::nullopt;
    return number->value;
}

bool isTrueText(const std::string& text) {
    const std::string lowered = toLower(text);
    return lowered == "1" || lowered == "true" || lowered == "yes" || lowered == "on";
}

std::tuple<bool, std::any, std::string> converted(std::any value) {
    return {true, std::move(value), std::string()};
}

std::tuple<bool, std::any, std::string> notConverted(const char* typeName,
                                                     const std::string& targetName,
                                                     const std::string& where) {
    return {false, std::any(),
            "Target '" + targetName + "' value not " + typeName + " in " + where};
}

std::tuple<bool, std::any, std::string> toInt(const std::string& text, const std::string& targetName,
                                              const std::string& where) {
    if (auto number = parseLeadingInt(text)) return converted(*number);
    return notConverted("int", targetName, where);
}

std::tuple<bool, std::any, std::string> toInt(const std::any& value, const std::string& targetName,
                                              const std::string& where) {
    if (const auto* number = std::any_cast<int>(&value)) return converted(*number);
    if (const auto* text = std::any_cast<std::string>(&value)) return toInt(*text, targetName, where);
    return notConverted("int", targetName, where);
}

std::tuple<bool, std::any, std::string> toFloat(const std::string& text,
                                                const std::string& targetName,
                                                const std::string& where) {
    if (auto number = parseLeadingDouble(text)) return converted(*number);
    return notConverted("float", targetName, where);
}

std::tuple<bool, std::any, std::string> toFloat(const std::any& value,
                                                const std::string& targetName,
                                                const std::string& where) {
    if (const auto* number = std::any_cast<double>(&value)) return converted(*number);
    if (const auto* text = std::any_cast<std::string>(&value)) return toFloat(*text, targetName, where);
    return notConverted("float", targetName, where);
}

bool toBool(const std::string& text) { return isTrueText(text); }

bool toBool(const std::any& value) {
    if (const auto* text = std::any_cast<std::string>(&value)) return toBool(*text);
    if (const auto* flag = std::any_cast<bool>(&value)) return *flag;
    return false;
}

template <typename Value>
std::tuple<bool, std::any, std::string> convertTo(Value&& value, const std::string& type,
                                                 const std::string& targetName,
                                                 const std::string& where) {
    // Compared as views: lengths first, no strlen per comparison.
    const std::string_view name = type;
    if (name == "int") return toInt(value, targetName, where);
    if (name == "float") return toFloat(value, targetName, where);
    if (name == "bool") return converted(toBool(value));
    return converted(std::forward<Value>(value));
}

}  // namespace

std::tuple<bool, std::any, std::string> convertTargetValue(const std::any& value,
                                                           const std::string& type,
                                                           const std::string& targetName,
                                                           const std::string& where) {
    return convertTo(value, type, targetName, where);
}

std::tuple<bool, std::any, std::string> convertTargetValue(std::string&& text,
                                                           const std::string& type,
                                                           const std::string& targetName,
                                                           const std::string& where) {
    return convertTo(std::move(text), type, targetName, where);
}

}  // namespace tarvo::core

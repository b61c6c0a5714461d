// readLeadingDouble: the double a text begins with, read the same whatever the process locale.
// Tested by tests/core/leading_double_test.cpp.

#include "leading_double.h"

#include <fast_float/fast_float.h>
#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <new>
#include <string>

#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include "ascii.h"

namespace tarvo::core {
namespace {

// The C library reads hexadecimal, which fast_float does not; through a locale
// object of its own, so that the process locale never changes what it reads.
// Made as the library loads, not on first use: a reading inside a region would
// otherwise make it under the guard of a static, which a fork may leave taken.
const locale_t kCLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));

locale_t cLocale() {
    if (kCLocale == static_cast<locale_t>(0)) throw std::bad_alloc();
    return kCLocale;
}

struct CReading {
    double value;
    bool outOfRange;
};

// The C library's reading of the text, which it needs terminated. The caller's
// errno is left as it was.
CReading readInCLocale(std::string_view text) {
    const std::string terminated(text);
    const int savedErrno = errno;
    errno = 0;
    const double value = strtod_l(terminated.c_str(), nullptr, cLocale());
    const bool outOfRange = errno == ERANGE;
    errno = savedErrno;
    return {value, outOfRange};
}

// The C library also reports a result below the smallest normal double that
// lost digits; only a zero or an infinity counts as out of range here.
bool rangeRefused(const CReading& reading) {
    return reading.outOfRange && (reading.value == 0.0 || std::isinf(reading.value));
}

bool isHexDigit(char c) {
    return ascii::isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "0x" followed by a hexadecimal digit, or by a point and one: anything shorter
// reads as the decimal zero before the "x".
bool startsHexadecimal(std::string_view text) {
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    return isHexDigit(text[2]) || (text[2] == '.' && text.size() > 3 && isHexDigit(text[3]));
}

std::optional<double> readHexadecimal(std::string_view text) {
    const CReading reading = readInCLocale(text);
    if (rangeRefused(reading)) return std::nullopt;
    return reading.value;
}

// The decimal forms, infinity and not-a-number as from_chars reads them. fast_float
// does not say when a finite text overflows or underflows; a zero or an infinity
// is asked of the C library again, over the same characters.
std::optional<double> readDecimal(std::string_view text) {
    double value = 0.0;
    const auto result = fast_float::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc()) return std::nullopt;
    if (value == 0.0 || std::isinf(value)) {
        const std::size_t length = static_cast<std::size_t>(result.ptr - text.data());
        if (rangeRefused(readInCLocale(text.substr(0, length)))) return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<LeadingDouble> readLeadingDouble(std::string_view text) {
    while (!text.empty() && ascii::isSpace(text.front())) text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    const bool hexadecimal = startsHexadecimal(text);
    const std::optional<double> magnitude = hexadecimal ? readHexadecimal(text) : readDecimal(text);
    if (!magnitude) return std::nullopt;
    return LeadingDouble{negative ? -*magnitude : *magnitude, hexadecimal};
}

}  // namespace tarvo::core

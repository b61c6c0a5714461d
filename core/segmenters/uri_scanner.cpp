// Linear-time scanners for the URI segmenter's expressions.
// Tested by tests/core/segmenters/uri_scanner_test.cpp.

#include "segmenters/uri_scanner.h"

#include "ascii.h"

namespace tarvo::segmenters {
namespace {

constexpr std::string_view kSeparator = "://";

bool isSchemeChar(char c) { return core::ascii::isAlnum(c) || c == '-' || c == '_' || c == '+'; }

// The text from `from` up to the first "?" (or the end).
std::string_view upToQuery(std::string_view text, std::size_t from) {
    const std::size_t query = text.find('?', from);
    if (query == std::string_view::npos) return text.substr(from);
    return text.substr(from, query - from);
}

}  // namespace

std::optional<UriPieces> matchWholeUri(std::string_view text) {
    std::size_t schemeEnd = 0;
    while (schemeEnd < text.size() && isSchemeChar(text[schemeEnd])) ++schemeEnd;
    if (schemeEnd == 0 || text.substr(schemeEnd, kSeparator.size()) != kSeparator) {
        return std::nullopt;
    }
    const std::size_t restStart = schemeEnd + kSeparator.size();
    const std::string_view rest = upToQuery(text, restStart);
    if (rest.empty()) return std::nullopt;
    const std::string_view query = text.substr(restStart + rest.size());
    if (query.find_first_of("\n\r") != std::string_view::npos) return std::nullopt;
    return UriPieces{text.substr(0, schemeEnd), rest, query};
}

std::optional<UriPieces> searchUriPrefix(std::string_view text) {
    // The leftmost match is the first "://" with a scheme character before it; its
    // scheme is the whole run of scheme characters that ends there.
    for (std::size_t at = text.find(kSeparator); at != std::string_view::npos;
         at = text.find(kSeparator, at + 1)) {
        if (at == 0 || !isSchemeChar(text[at - 1])) continue;
        std::size_t schemeStart = at - 1;
        while (schemeStart > 0 && isSchemeChar(text[schemeStart - 1])) --schemeStart;
        return UriPieces{text.substr(schemeStart, at - schemeStart),
                         upToQuery(text, at + kSeparator.size()), {}};
    }
    return std::nullopt;
}

}  // namespace tarvo::segmenters

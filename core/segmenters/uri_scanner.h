// Linear-time scanners for the URI segmenter's expressions.
// Tested by tests/core/segmenters/uri_scanner_test.cpp.

#pragma once

#include <optional>
#include <string_view>

namespace tarvo::segmenters {

// Pieces of a URI found by one of the scanners below; views into the scanned text.
struct UriPieces {
    std::string_view scheme;
    std::string_view rest;   // after "://", up to the first "?"
    std::string_view query;  // from the first "?" to the end; empty when there is none
};

// Hand-written equivalents of the URI expressions. A backtracking regex engine recurses
// once per character, so running one over a whole location overflows the stack on long
// input; these scan in linear time with the same results.

// Whole-text match of ([a-zA-Z0-9\-_+]+)://([^?]+)(\?.*)?  ("." stops at "\n" and "\r").
std::optional<UriPieces> matchWholeUri(std::string_view text);

// First match anywhere of ([a-zA-Z0-9\-_+]+)://([^?]*); `query` stays empty.
std::optional<UriPieces> searchUriPrefix(std::string_view text);

}  // namespace tarvo::segmenters

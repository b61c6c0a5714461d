// Linear-time scanners for the expression syntax: calls, arrows, names, group references.
// Tested by tests/core/expressions/expression_scanner_test.cpp.

#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarvo::core {

// Hand-written equivalents of the expression syntax's regular expressions. The
// texts come from schemas and callers at any length, and a backtracking regex
// recurses once per character over them; these scan in linear time with the
// results the expressions give (ECMAScript: "\s" is the C locale's white space,
// "." stops at "\n" and "\r").

// A functor call as FUNCTOR_CALL, \$([a-zA-Z_][a-zA-Z0-9_.]*)\s*(?:\((.*)\))?,
// reads it; positions are offsets into the scanned text.
struct FunctorCallPieces {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view name;
    // Without parentheses there is no argument text.
    std::optional<std::string_view> arguments;
};

// The first call starting at or after `from`.
std::optional<FunctorCallPieces> searchFunctorCall(std::string_view text, std::size_t from = 0);
// The whole text as one call.
std::optional<FunctorCallPieces> matchFunctorCall(std::string_view text);

// The first arrow as ARROW_OPERATOR, \s*->\s*, finds it: "->" with all the white
// space around it.
struct ArrowPieces {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::optional<ArrowPieces> searchArrow(std::string_view text);

// The whole text matches ^[a-zA-Z_][a-zA-Z0-9_.\[\]]*$.
bool isSimpleVariableName(std::string_view text);

// The first match at or after `from` of [a-zA-Z_][a-zA-Z0-9_.]*[a-zA-Z0-9_]: a
// name of two or more characters that ends in no ".".
struct DottedNamePieces {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::optional<DottedNamePieces> searchDottedName(std::string_view text, std::size_t from = 0);

// A reference "{group[N]}" as \{group\[(\d+)\]\} finds it, at or after `from`.
struct GroupReferencePieces {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view digits;
};
std::optional<GroupReferencePieces> searchGroupReference(std::string_view text, std::size_t from = 0);

// A whole format expression "prefix{key[*]}" as ^(.+)\{([^}\[]+)\[\*\]\}$ reads
// it: the prefix as long as it can be, without line breaks.
struct ArrayPlaceholderPieces {
    std::string_view prefix;
    std::string_view key;
};
std::optional<ArrayPlaceholderPieces> matchArrayPlaceholder(std::string_view text);

}  // namespace tarvo::core

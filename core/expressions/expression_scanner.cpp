// Linear-time scanners for the expression syntax: calls, arrows, names, group references.
// Tested by tests/core/expressions/expression_scanner_test.cpp.

#include "expressions/expression_scanner.h"

#include "ascii.h"

namespace tarvo::core {
namespace {

bool isNameStart(char c) { return ascii::isAlpha(c) || c == '_'; }
bool isWordCharacter(char c) { return ascii::isAlnum(c) || c == '_'; }
bool isNameCharacter(char c) { return isWordCharacter(c) || c == '.'; }
bool isLineBreak(char c) { return c == '\n' || c == '\r'; }
bool isOnLine(char c) { return !isLineBreak(c); }

std::size_t skipWhile(std::string_view text, std::size_t at, bool (*accepts)(char)) {
    while (at < text.size() && accepts(text[at])) ++at;
    return at;
}

bool isSpace(char c) { return ascii::isSpace(c); }

// The last ")" after `open` on the same line; npos when there is none.
std::size_t lastCloseOnLine(std::string_view text, std::size_t open) {
    const std::size_t lineEnd = skipWhile(text, open + 1, isOnLine);
    const std::size_t close = text.substr(0, lineEnd).rfind(')');
    return close == std::string_view::npos || close <= open ? std::string_view::npos : close;
}

// The call whose "$" stands at `dollar` and whose name starts after it: the
// longest name, all the white space after it, then the parenthesised arguments
// when a ")" closes them on the line.
FunctorCallPieces callAt(std::string_view text, std::size_t dollar) {
    FunctorCallPieces call;
    call.begin = dollar;
    const std::size_t nameEnd = skipWhile(text, dollar + 1, isNameCharacter);
    call.name = text.substr(dollar + 1, nameEnd - dollar - 1);
    call.end = skipWhile(text, nameEnd, isSpace);
    if (call.end < text.size() && text[call.end] == '(') {
        const std::size_t close = lastCloseOnLine(text, call.end);
        if (close != std::string_view::npos) {
            call.arguments = text.substr(call.end + 1, close - call.end - 1);
            call.end = close + 1;
        }
    }
    return call;
}

bool startsCall(std::string_view text, std::size_t at) {
    return text[at] == '$' && at + 1 < text.size() && isNameStart(text[at + 1]);
}

}  // namespace

std::optional<FunctorCallPieces> searchFunctorCall(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find('$', from); at != std::string_view::npos; at = text.find('$', at + 1)) {
        if (startsCall(text, at)) return callAt(text, at);
    }
    return std::nullopt;
}

std::optional<FunctorCallPieces> matchFunctorCall(std::string_view text) {
    if (text.empty() || !startsCall(text, 0)) return std::nullopt;
    // A call found at the start is the longest one that can begin there: the
    // text matches exactly when that call reaches its end.
    const FunctorCallPieces call = callAt(text, 0);
    if (call.end == text.size()) return call;
    return std::nullopt;
}

std::optional<ArrowPieces> searchArrow(std::string_view text) {
    const std::size_t arrow = text.find("->");
    if (arrow == std::string_view::npos) return std::nullopt;
    ArrowPieces pieces;
    pieces.begin = arrow;
    while (pieces.begin > 0 && isSpace(text[pieces.begin - 1])) --pieces.begin;
    pieces.end = skipWhile(text, arrow + 2, isSpace);
    return pieces;
}

bool isSimpleVariableName(std::string_view text) {
    if (text.empty() || !isNameStart(text.front())) return false;
    for (const char c : text.substr(1)) {
        if (!isNameCharacter(c) && c != '[' && c != ']') return false;
    }
    return true;
}

std::optional<DottedNamePieces> searchDottedName(std::string_view text, std::size_t from) {
    for (std::size_t at = from; at < text.size(); ++at) {
        if (!isNameStart(text[at])) continue;
        std::size_t end = skipWhile(text, at + 1, isNameCharacter);
        while (end > at + 1 && text[end - 1] == '.') --end;
        if (end > at + 1) return DottedNamePieces{at, end};
    }
    return std::nullopt;
}

std::optional<GroupReferencePieces> searchGroupReference(std::string_view text, std::size_t from) {
    constexpr std::string_view kOpen = "{group[";
    constexpr std::string_view kClose = "]}";
    for (std::size_t at = text.find(kOpen, from); at != std::string_view::npos;
         at = text.find(kOpen, at + 1)) {
        const std::size_t digits = at + kOpen.size();
        const std::size_t end = skipWhile(text, digits, ascii::isDigit);
        if (end > digits && text.substr(end, kClose.size()) == kClose) {
            return GroupReferencePieces{at, end + kClose.size(), text.substr(digits, end - digits)};
        }
    }
    return std::nullopt;
}

std::optional<ArrayPlaceholderPieces> matchArrayPlaceholder(std::string_view text) {
    constexpr std::string_view kSuffix = "[*]}";
    // At least one character of prefix, the brace and one of key.
    if (text.size() < kSuffix.size() + 3 || text.substr(text.size() - kSuffix.size()) != kSuffix) {
        return std::nullopt;
    }
    const std::size_t keyEnd = text.size() - kSuffix.size();
    const std::size_t lineEnd = skipWhile(text, 0, isOnLine);
    // From the right: the key may hold "{" but neither "}" nor "[".
    for (std::size_t brace = keyEnd - 1; brace >= 1; --brace) {
        const char c = text[brace];
        if (c == '{' && brace + 1 < keyEnd && brace <= lineEnd) {
            return ArrayPlaceholderPieces{text.substr(0, brace), text.substr(brace + 1, keyEnd - brace - 1)};
        }
        if (c == '}' || c == '[') return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tarvo::core

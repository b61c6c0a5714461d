// parseJson5: the streaming JSON5 reader schema files are read with.
// Tested by tests/core/schema/json5_reader_test.cpp; fuzzed by fuzz/json5_reader_fuzz.cpp.

#include "tarvo/schema/json5_reader.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "ascii.h"

namespace tarvo::core {
namespace {

// Bytes requested per read from the stream; the deepest look-ahead any caller asks for is three
// bytes, far below this.
constexpr std::size_t kBufferSize = 128;
// Marks the end of input; bytes are returned as unsigned char, 0 to 255, so this can never be
// mistaken for one.
constexpr int kEnd = -1;

// One-based line and column of the next unread byte, as error messages report them.
struct Position {
    std::int32_t line;
    std::int32_t column;
};

bool isDigit(int c) { return c >= '0' && c <= '9'; }

bool isHexDigit(int c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a hex digit: 'B' is lowered to 'b' and gives 'b' - 'a' + 10 = 11.
int hexValue(int c) {
    if (isDigit(c)) return c - '0';
    return ascii::toLower(static_cast<char>(c)) - 'a' + 10;
}

// Checks the range before casting, so kEnd and bytes of 0x80 or above never reach ascii::isAlpha.
bool isAsciiLetter(int c) { return c >= 0 && c < 0x80 && ascii::isAlpha(static_cast<char>(c)); }

// A counter that stops at its largest value instead of overflowing on absurdly
// long input.
void increment(std::int32_t& counter) {
    if (counter < std::numeric_limits<std::int32_t>::max()) ++counter;
}

// The state of one read. Bytes come through a small buffer; look-ahead never
// exceeds three bytes, so the text is never held whole.
class Json5Reader {
public:
    // The error string may be null, in which case setError only reports failure.
    Json5Reader(std::istream& input, std::string* error) : input_(input), error_(error) {}

    // depthLimit is the number of nesting levels allowed under the top value: with 1, "[1,2]"
    // parses but "[[1]]" fails, because each array or object passes depth - 1 to its elements.
    // After the value only white space and comments may follow.
    bool parseDocument(Json::Value& out, int depthLimit) {
        refill();
        if (!parseValue(out, depthLimit)) return false;
        skipWhitespaceAndComments();
        if (peek() != kEnd) return setError(here(), "Trailing garbage");
        return true;
    }

private:
    // ---- Input -------------------------------------------------------------

    // A take at the end of the input may leave position one past fill, so the
    // count of unread bytes is never computed by plain subtraction.
    std::size_t available() const { return position_ < fill_ ? fill_ - position_ : 0; }

    // Returns the number of bytes actually read, which is fewer than count at the end of the
    // stream.
    std::size_t readInto(std::size_t offset, std::size_t count) {
        input_.read(buffer_ + offset, static_cast<std::streamsize>(count));
        return static_cast<std::size_t>(input_.gcount());
    }

    // Discards the whole buffer, so it is only called when no unread bytes remain.
    void refill() {
        position_ = 0;
        fill_ = readInto(0, kBufferSize);
    }

    // Makes at least `count` bytes readable from position on, unless the input
    // ends first, by moving the unread rest to the front and reading behind it.
    void ensureLookahead(std::size_t count) {
        // Example: position 126, fill 128 and count 3 leave two unread bytes, which move to the
        // front before up to 126 more are read behind them.
        const std::size_t remaining = available();
        if (remaining >= count) return;
        if (remaining == 0) {
            refill();
            return;
        }
        std::memmove(buffer_, buffer_ + position_, remaining);
        position_ = 0;
        fill_ = remaining + readInto(remaining, kBufferSize - remaining);
    }

    // Refills only when the buffer is drained; does not advance.
    int peek() {
        if (available() == 0) refill();
        return available() > 0 ? static_cast<unsigned char>(buffer_[position_]) : kEnd;
    }

    // peekAt(0) is the same byte as peek(); callers use offsets of at most 2.
    int peekAt(std::size_t offset) {
        ensureLookahead(offset + 1);
        return available() > offset ? static_cast<unsigned char>(buffer_[position_ + offset])
                                    : kEnd;
    }

    // A line feed starts a new line at column 1; every other byte, including a carriage return or
    // each byte of a multi-byte character, counts as one column.
    int take() {
        const int c = peek();
        if (c == kEnd) return kEnd;
        ++position_;
        if (c == '\n') {
            increment(line_);
            column_ = 1;
        } else {
            increment(column_);
        }
        return c;
    }

    // Strings, escapes and hex digits count the end of the input as one more
    // column, so their errors point just past the last byte; nothing is read.
    int takeThroughEnd() {
        const int c = take();
        if (c == kEnd) {
            // Moving position past fill keeps available() at zero, so a later peek refills from
            // the exhausted stream and still sees kEnd.
            ++position_;
            increment(column_);
        }
        return c;
    }

    // Takes bytes one at a time so line and column stay right; callers skip only bytes they have
    // already peeked.
    void skip(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) take();
    }

    Position here() const { return {line_, column_}; }

    // ---- White space and comments -----------------------------------------

    // Length of the multi-byte white-space sequence that `lead` (the byte at
    // position) begins, or 0.
    std::size_t unicodeSpaceLength(int lead) {
        // C2 A0 is the UTF-8 encoding of U+00A0, the no-break space.
        if (lead == 0xC2) return peekAt(1) == 0xA0 ? 2 : 0;
        if (lead != 0xE1 && lead != 0xE2 && lead != 0xE3 && lead != 0xEF) return 0;
        const int second = peekAt(1);
        // A missing third byte comes back as kEnd and fails every comparison below.
        if (second == kEnd) return 0;
        const int third = peekAt(2);
        bool space = false;
        switch (lead) {
            case 0xE1:  // U+1680
                space = second == 0x9A && third == 0x80;
                break;
            case 0xE2:  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
                // Example: E2 80 A8 is U+2028, the line separator.
                space = (second == 0x80 && ((third >= 0x80 && third <= 0x8A) || third == 0xA8 ||
                                            third == 0xA9 || third == 0xAF)) ||
                        (second == 0x81 && third == 0x9F);
                break;
            case 0xE3:  // U+3000
                space = second == 0x80 && third == 0x80;
                break;
            default:  // U+FEFF, the byte-order mark
                space = second == 0xBB && third == 0xBF;
                break;
        }
        return space ? 3 : 0;
    }

    std::size_t whitespaceLength(int c) {
        // Tab, line feed, vertical tab, form feed, carriage return and space are single-byte white
        // space.
        if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
        return c >= 0x80 ? unicodeSpaceLength(c) : 0;
    }

    // Alternates between white space and comments until some other byte comes up; a lone '/' is
    // left for the caller, where it fails as an invalid identifier start.
    void skipWhitespaceAndComments() {
        for (;;) {
            const int c = peek();
            if (c == kEnd) return;
            if (const std::size_t length = whitespaceLength(c)) {
                skip(length);
                continue;
            }
            if (c != '/') return;
            const int next = peekAt(1);
            if (next == '/') {
                skip(2);
                skipToLineEnd();
            } else if (next == '*') {
                skip(2);
                skipBlockComment();
            } else {
                return;
            }
        }
    }

    // The terminator is consumed; of "\r\n" only the carriage return is, and the line feed is then
    // skipped as white space.
    void skipToLineEnd() {
        for (;;) {
            const int c = peek();
            if (c == kEnd) return;
            if (c == '\n' || c == '\r') {
                take();
                return;
            }
            // U+2028 and U+2029 also end a line comment, as three UTF-8 bytes.
            if (c == 0xE2 && peekAt(1) == 0x80) {
                const int third = peekAt(2);
                if (third == 0xA8 || third == 0xA9) {  // U+2028, U+2029
                    skip(3);
                    return;
                }
            }
            take();
        }
    }

    // An unclosed comment runs silently to the end of the input.
    void skipBlockComment() {
        for (;;) {
            const int c = take();
            if (c == kEnd) return;
            if (c == '*' && peek() == '/') {
                take();
                return;
            }
        }
    }

    // Skips to the next token, which must exist.
    bool skipToToken() {
        skipWhitespaceAndComments();
        if (peek() == kEnd) return setError(here(), "Unexpected EOF");
        return true;
    }

    // ---- Values ------------------------------------------------------------

    bool parseValue(Json::Value& out, int depth) {
        // Checked before anything is read, so an error points at the value that is one level too
        // deep.
        if (depth < 0) return setError(here(), "Depth limit reached");
        if (!skipToToken()) return false;
        const int c = peek();
        if (c == '"' || c == '\'') return parseStringValue(out);
        if (c == '[') return parseArray(out, depth);
        if (c == '{') return parseObject(out, depth);
        // A leading '.' or '+' is accepted, and signed Infinity and NaN are routed through
        // parseNumber.
        if (isDigit(c) || c == '+' || c == '-' || c == '.') return parseNumber(out);
        // Anything else must be a bare word from the keyword list.
        return parseKeyword(out);
    }

    // Steps over one optional comma in front of the next element or member.
    bool skipToItem() {
        // Commas are optional and at most one is taken, so "[1 2]", "[,1]" and "[1,]" parse, while
        // in "[1,,2]" the second comma fails as a value.
        if (!skipToToken()) return false;
        if (peek() != ',') return true;
        take();
        return skipToToken();
    }

    bool parseArray(Json::Value& out, int depth) {
        take();
        out = Json::Value(Json::arrayValue);
        for (;;) {
            if (!skipToItem()) return false;
            if (peek() == ']') {
                take();
                return true;
            }
            // The element is appended first and parsed in place; on failure out keeps the partial
            // array.
            if (!parseValue(out.append(Json::Value()), depth - 1)) return false;
        }
    }

    bool parseObject(Json::Value& out, int depth) {
        take();
        out = Json::Value(Json::objectValue);
        std::string key;
        for (;;) {
            if (!skipToItem()) return false;
            if (peek() == '}') {
                take();
                return true;
            }
            key.clear();
            // Quoted keys decode escapes; bare keys are identifiers kept byte for byte.
            if (!parseKey(key)) return false;
            skipWhitespaceAndComments();
            // Reaching the end here also reports the missing colon rather than an end-of-input
            // error.
            if (peek() != ':') return setError(here(), "Expected colon ':'");
            take();
            // A repeated key is parsed over the earlier member: the last one wins.
            if (!parseValue(out[key], depth - 1)) return false;
        }
    }

    bool parseKey(std::string& key) {
        const int c = peek();
        return c == '"' || c == '\'' ? parseString(key) : parseIdentifier(key);
    }

    bool parseKeyword(Json::Value& out) {
        const Position start = here();
        std::string word;
        if (!parseIdentifier(word)) return false;
        // Keywords match case-sensitively, so "True" is rejected.
        if (word == "null") {
            out = Json::Value();
        } else if (word == "true") {
            out = Json::Value(true);
        } else if (word == "false") {
            out = Json::Value(false);
        } else if (word == "Infinity") {
            out = Json::Value(std::numeric_limits<double>::infinity());
        } else if (word == "NaN") {
            out = Json::Value(std::numeric_limits<double>::quiet_NaN());
        } else {
            return setError(start, "Invalid keyword");
        }
        return true;
    }

    // ---- Strings -----------------------------------------------------------

    bool parseStringValue(Json::Value& out) {
        std::string text;
        if (!parseString(text)) return false;
        out = Json::Value(text);
        return true;
    }

    bool parseString(std::string& text) {
        // Either quote character opens the string, and only the same one closes it, so the other
        // kind is ordinary text inside.
        const int quote = take();
        for (;;) {
            // Bytes are copied raw, so multi-byte UTF-8 characters pass through without being
            // checked.
            const int c = takeThroughEnd();
            if (c == kEnd) return setError(here(), "Unexpected EOF");
            if (c == quote) return true;
            if (c == '\\') {
                if (!parseEscape(text)) return false;
            } else if (c == '\n' || c == '\r') {
                return setError(here(), "Unescaped line terminator in string literal");
            } else {
                text.push_back(static_cast<char>(c));
            }
        }
    }

    bool parseEscape(std::string& text) {
        // Any byte not listed below stands for itself after a backslash, so an escaped quote or
        // backslash gives that character.
        const int c = takeThroughEnd();
        switch (c) {
            case kEnd: return setError(here(), "Unexpected EOF");
            case 'n': text.push_back('\n'); break;
            case 'b': text.push_back('\b'); break;
            case 'f': text.push_back('\f'); break;
            case 'r': text.push_back('\r'); break;
            case 't': text.push_back('\t'); break;
            case 'v': text.push_back('\v'); break;
            // Before a digit the zero stays a character, so "\01" is "01".
            case '0': text.push_back(isDigit(peek()) ? '0' : '\0'); break;
            case 'x': return parseHexByte(text);
            case 'u': return parseUnicodeEscape(text);
            // A backslash before CR or CRLF keeps those bytes in the text.
            case '\r':
                text.push_back('\r');
                if (peek() == '\n') text.push_back(static_cast<char>(take()));
                break;
            default: text.push_back(static_cast<char>(c)); break;
        }
        return true;
    }

    // Takes exactly `count` bytes, also past the end of the input, and reads
    // them as one hexadecimal number; `afterMarker` is where the error points.
    bool readHexDigits(int count, std::uint32_t& value, Position afterMarker) {
        // All count bytes are taken even after an invalid one, which is why errors point at
        // afterMarker. Example: "00e9" gives 0, 0, 14, then 14 * 16 + 9 = 233 = 0xE9.
        bool valid = true;
        value = 0;
        for (int i = 0; i < count; ++i) {
            const int c = takeThroughEnd();
            if (isHexDigit(c)) {
                value = value * 16 + static_cast<std::uint32_t>(hexValue(c));
            } else {
                valid = false;
            }
        }
        // Yields true when valid, otherwise the false returned by setError.
        return valid || setError(afterMarker, "Invalid hex sequence");
    }

    bool readHex4(std::uint32_t& unit, Position afterU) { return readHexDigits(4, unit, afterU); }

    // "\xHH" gives that single byte, not its UTF-8 encoding.
    bool parseHexByte(std::string& text) {
        // Two digits keep the value at 0xFF at most, so the cast to char loses nothing.
        std::uint32_t value = 0;
        if (!readHexDigits(2, value, here())) return false;
        text.push_back(static_cast<char>(value));
        return true;
    }

    bool parseUnicodeEscape(std::string& text) {
        std::uint32_t unit = 0;
        if (!readHex4(unit, here())) return false;
        // A low surrogate with no high one before it is rejected, pointing just past its four
        // digits.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return setError(here(), "Invalid trailing surrogate");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const Position afterHigh = here();
            if (takeThroughEnd() != '\\' || takeThroughEnd() != 'u') {
                return setError(afterHigh, "Expected trailing surrogate");
            }
            std::uint32_t low = 0;
            if (!readHex4(low, here())) return false;
            if (low < 0xDC00 || low > 0xDFFF) return setError(afterHigh, "Expected trailing surrogate");
            unit = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
        }
        appendUtf8(text, unit);
        return true;
    }

    // Standard UTF-8 encoding: U+00E9 becomes 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
    static void appendUtf8(std::string& text, std::uint32_t codePoint) {
        auto put = [&text](std::uint32_t byte) { text.push_back(static_cast<char>(byte)); };
        if (codePoint < 0x80) {
            put(codePoint);
        } else if (codePoint < 0x800) {
            put(0xC0 | (codePoint >> 6));
            put(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            put(0xE0 | (codePoint >> 12));
            put(0x80 | ((codePoint >> 6) & 0x3F));
            put(0x80 | (codePoint & 0x3F));
        } else {
            put(0xF0 | (codePoint >> 18));
            put(0x80 | ((codePoint >> 12) & 0x3F));
            put(0x80 | ((codePoint >> 6) & 0x3F));
            put(0x80 | (codePoint & 0x3F));
        }
    }

    // ---- Numbers -----------------------------------------------------------

    // This reader decides where a number ends and normalises its text; only
    // the value of a decimal text is left to the document model's reader.
    bool parseNumber(Json::Value& out) {
        // Errors point at the sign or first digit. A minus is kept in the text, while a plus is
        // dropped.
        const Position start = here();
        std::string text;
        bool negative = false;
        if (peek() == '-') {
            text.push_back(static_cast<char>(take()));
            negative = true;
        } else if (peek() == '+') {
            take();
        }
        const int c = peek();
        // Covers "-Infinity", "+Infinity", "-NaN" and "+NaN".
        if (c == 'I' || c == 'N') return parseSignedKeyword(negative, start, out);
        if (c == '.') {
            // ".5" is normalised to "0.5", since appendDigits finds no digits before the point.
            text.push_back('0');
        } else if (c == '0') {
            text.push_back(static_cast<char>(take()));
            const int next = peek();
            if (next == 'x' || next == 'X') {
                take();
                return parseHexInteger(negative, out);
            }
            // A zero followed by anything else is complete, so "00" is two numbers.
            const bool continues = (next >= '1' && next <= '9') || next == '.' || next == 'e' ||
                                   next == 'E';
            if (!continues) {
                out = Json::Value(0);
                return true;
            }
        }
        appendDigits(text);
        if (peek() == '.') appendFraction(text);
        appendExponent(text);
        return decodeDecimal(text, start, out);
    }

    void appendDigits(std::string& text) {
        while (isDigit(peek())) text.push_back(static_cast<char>(take()));
    }

    // A point with no digits after it gains a zero, so "5." becomes "5.0" and "5.e3" becomes
    // "5.0e3".
    void appendFraction(std::string& text) {
        text.push_back(static_cast<char>(take()));
        if (!isDigit(peek())) text.push_back('0');
        appendDigits(text);
    }

    // 'E' is normalised to 'e'; an exponent without digits is passed on unchanged for
    // decodeDecimal to judge.
    void appendExponent(std::string& text) {
        const int c = peek();
        if (c != 'e' && c != 'E') return;
        take();
        text.push_back('e');
        const int sign = peek();
        if (sign == '+' || sign == '-') text.push_back(static_cast<char>(take()));
        appendDigits(text);
    }

    // The sign of NaN is dropped; any other word, such as "Inf", is an invalid number reported at
    // the sign.
    bool parseSignedKeyword(bool negative, Position start, Json::Value& out) {
        std::string word;
        if (!parseIdentifier(word)) return false;
        if (word == "Infinity") {
            const double infinity = std::numeric_limits<double>::infinity();
            out = Json::Value(negative ? -infinity : infinity);
        } else if (word == "NaN") {
            out = Json::Value(std::numeric_limits<double>::quiet_NaN());
        } else {
            return setError(start, "Invalid number");
        }
        return true;
    }

    // Digits accumulate modulo 2^64; a minus sign negates in that same ring.
    bool parseHexInteger(bool negative, Json::Value& out) {
        // "0x" with no digits after it is an error.
        const int first = peek();
        if (first == kEnd) return setError(here(), "Unexpected EOF");
        if (!isHexDigit(first)) return setError(here(), "Invalid hex sequence");
        std::uint64_t value = 0;
        while (isHexDigit(peek())) value = value * 16 + static_cast<std::uint64_t>(hexValue(take()));
        if (negative) {
            // Example: "-0x1" gives 0 - 1 = 2^64 - 1, which as Int64 is -1.
            out = Json::Value(static_cast<Json::Int64>(std::uint64_t{0} - value));
        } else {
            out = Json::Value(static_cast<Json::UInt64>(value));
        }
        return true;
    }

    bool decodeDecimal(const std::string& text, Position start, Json::Value& out) {
        // The document model's reader takes a lone minus sign for zero.
        if (text.empty() || text == "-") return setError(start, "Invalid number");
        // Created on the first decimal and reused for every later one in this read.
        if (!numberReader_) numberReader_.reset(Json::CharReaderBuilder().newCharReader());
        Json::Value value;
        // No error text is requested; any failure becomes "Invalid number" at start.
        if (!numberReader_->parse(text.data(), text.data() + text.size(), &value, nullptr)) {
            return setError(start, "Invalid number");
        }
        out = std::move(value);
        return true;
    }

    // ---- Identifiers -------------------------------------------------------

    static bool startsIdentifier(int c) {
        // Any byte of 0x80 or above may start a word; multi-byte white space has already been
        // skipped by the time this is asked.
        return c != kEnd && (isAsciiLetter(c) || c == '$' || c == '_' || c == '\\' || c >= 0x80);
    }

    // Escapes are not decoded: a backslash is part of the word.
    bool parseIdentifier(std::string& word) {
        // Bytes are appended one by one, so a multi-byte character is copied as is.
        int c = peek();
        if (!startsIdentifier(c)) return setError(here(), "Invalid start character in identifier");
        do {
            word.push_back(static_cast<char>(take()));
            c = peek();
        } while (continuesIdentifier(c));
        return true;
    }

    bool continuesIdentifier(int c) {
        if (c == kEnd) return false;
        // c must be the byte at position, because unicodeSpaceLength looks at the bytes after it;
        // multi-byte white space ends the word.
        if (c >= 0x80) return unicodeSpaceLength(c) == 0;
        return isAsciiLetter(c) || isDigit(c) || c == '$' || c == '_' || c == '\\';
    }

    // ---- Errors ------------------------------------------------------------

    bool setError(Position at, const char* message) {
        // The message reads "line:column: message", for example "3:14: Expected colon ':'".
        if (error_ != nullptr) {
            *error_ = std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + message;
        }
        return false;
    }

    std::istream& input_;
    std::string* error_;
    // Zero-initialised; only the bytes from position_ up to fill_ are meaningful.
    char buffer_[kBufferSize] = {};
    std::uint64_t position_ = 0;
    std::uint64_t fill_ = 0;
    // One-based; clamped by increment, never wrapped.
    std::int32_t line_ = 1;
    std::int32_t column_ = 1;
    std::unique_ptr<Json::CharReader> numberReader_;
};

}  // namespace

// On failure out may hold a partly built value, and error, when given, holds the message.
bool parseJson5(std::istream& input, Json::Value& out, std::string* error, int depthLimit) {
    Json5Reader reader(input, error);
    return reader.parseDocument(out, depthLimit);
}

}  // namespace tarvo::core

// Tests parseJson5: the JSON5 grammar, its errors and the depth limit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>

#include "tarvo/schema/json5_reader.h"

namespace tarvo::core {
namespace {

using namespace std::string_literals;

// Outcome of one parse: whether it succeeded, the value produced, and the error text in the
// "line:column: message" form the error tests compare exactly.
struct ReadResult {
    bool ok = false;
    Json::Value value;
    std::string error;
};

// The error pointer is never null here, so failures always leave their message in result.error.
// The default depth limit of 100 matches expectErrors.
ReadResult read(const std::string& text, int depthLimit = 100) {
    std::istringstream input(text);
    ReadResult result;
    result.ok = parseJson5(input, result.value, &result.error, depthLimit);
    return result;
}

// Expected documents are written as strict JSON and read by the document model
// itself, so that integers and reals carry the types the reader must produce.
Json::Value json(const std::string& text) {
    // A default CharReaderBuilder reads standard JSON. A parse failure is recorded as a test
    // failure, but the value is still returned.
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

// The std::string carries its own length, so embedded NUL bytes, as in "a\0b"s, stay in the value.
Json::Value text(const std::string& bytes) { return Json::Value(bytes); }

// Builds an array from values whose exact types are chosen by the caller, such as UInt64 from hex
// next to a plain int, which strict JSON text cannot express.
Json::Value array(std::initializer_list<Json::Value> items) {
    Json::Value result(Json::arrayValue);
    for (const Json::Value& item : items) result.append(item);
    return result;
}

// Wraps inner in depth brackets on each side, so nested(2, "1") gives "[[1]]".
std::string nested(int depth, const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

struct ValueCase {
    std::string input;
    Json::Value expected;
};

// EXPECT rather than ASSERT lets every case run and report, even after an earlier one fails.
void expectValues(const std::vector<ValueCase>& cases) {
    for (const auto& [input, expected] : cases) {
        const ReadResult result = read(input);
        EXPECT_TRUE(result.ok) << "input: " << input << "\nerror: " << result.error;
        EXPECT_EQ(result.value, expected) << "input: " << input;
    }
}

struct ErrorCase {
    std::string input;
    std::string error;
};

// The expected error must match in full, position included.
void expectErrors(const std::vector<ErrorCase>& cases, int depthLimit = 100) {
    for (const auto& [input, error] : cases) {
        const ReadResult result = read(input, depthLimit);
        EXPECT_FALSE(result.ok) << "input: " << input;
        EXPECT_EQ(result.error, error) << "input: " << input;
    }
}

// Commas between members are optional, and one leading or trailing comma is allowed, so "[,]" is
// an empty array. Two commas in a row are an error, as the StructuralErrors cases show. Keys may
// be bare words, including '$', '_', a backslash and multi-byte characters.
TEST(Json5ReaderTest, KeywordsContainersAndLenientCommas) {
    expectValues({
        {"null", Json::Value()},
        {"true", Json::Value(true)},
        {"false", Json::Value(false)},
        {"{}", json("{}")},
        {"[]", json("[]")},
        {"{a: 1 b: 2}", json(R"({"a": 1, "b": 2})")},
        {"[1 2]", json("[1, 2]")},
        {"[1, 2,]", json("[1, 2]")},
        {"[,1]", json("[1]")},
        {"[,]", json("[]")},
        {"{,a: 1,}", json(R"({"a": 1})")},
        {"{'a': 1, \"a\": 2}", json(R"({"a": 2})")},
        // A repeated key replaces the earlier member; objects are not merged.
        {"{a: {x: 1}, a: {y: 2}}", json(R"({"a": {"y": 2}})")},
        {"{a: [1, 2], a: 'x'}", json(R"({"a": "x"})")},
        {"{$_a1\\u: [{}, []]}", json(R"({"$_a1\\u": [{}, []]})")},
        {"{\xC3\xA9t\xC3\xA9: 1}", json("{\"\xC3\xA9t\xC3\xA9\": 1}")},
        {"{'a b': null, \"c'd\": true}", json(R"({"a b": null, "c'd": true})")},
        {"[[[]], {a: [{}]}]", json(R"([[[]], {"a": [{}]}])")},
    });
}

TEST(Json5ReaderTest, WhiteSpaceAndComments) {
    expectValues({
        {" \t\n\r\v\f1 ", json("1")},
        {"// line\n1", json("1")},
        {"// line\r1", json("1")},
        {"// line\xE2\x80\xA8" "1", json("1")},
        {"// line\xE2\x80\xA9" "1", json("1")},
        {"/* a\n b */ [1 /* c */ 2] /* d */", json("[1, 2]")},
        {"/**/1", json("1")},
        {"/***/1", json("1")},
        {"/* ** / */1", json("1")},
        // After the value, comments need no end.
        {"1 // no line break", json("1")},
        {"1 /* never closed", json("1")},
        {"1 /*/", json("1")},
        {"\xEF\xBB\xBF{a: 1}", json(R"({"a": 1})")},
        {"\xC2\xA0[\xE1\x9A\x80" "1\xE2\x80\x80" "2\xE2\x80\x8A" "3\xE2\x80\xAF" "4\xE2\x81\x9F"
         "5\xE3\x80\x80]\xE2\x80\xA8",
         json("[1, 2, 3, 4, 5]")},
        // A white-space sequence ends a word; other multi-byte characters belong to it.
        {"{ab\xC2\xA0: 1}", json(R"({"ab": 1})")},
        {"{a\xC2\xA1: 1}", json("{\"a\xC2\xA1\": 1}")},
    });
}

// Integers without a fraction or exponent keep integer types, so "-0" reads as 0 while "-0.0"
// keeps its sign. Leading zeros are dropped. A lone "." reads as 0.0.
TEST(Json5ReaderTest, Numbers) {
    // Expected values for the Infinity keywords are built from this, because strict JSON has no
    // literal for infinity.
    const double infinity = std::numeric_limits<double>::infinity();
    expectValues({
        {"5", json("5")},
        {"-5", json("-5")},
        {"+5", json("5")},
        {"1.5", json("1.5")},
        {".5", json("0.5")},
        {"-.5", json("-0.5")},
        {"5.", json("5.0")},
        {"5.e2", json("500.0")},
        {".", json("0.0")},
        {"1e3", json("1e3")},
        {"1E+3", json("1e3")},
        {"2.5e-1", json("0.25")},
        {"0", json("0")},
        {"-0", json("0")},
        {"-0.0", json("-0.0")},
        {"0.25", json("0.25")},
        {"0e5", json("0e5")},
        {"01", json("1")},
        {"-012", json("-12")},
        {"18446744073709551615", json("18446744073709551615")},
        // The reader, not the number text, decides where a number ends.
        {"[0 0]", json("[0, 0]")},
        {"[00]", json("[0, 0]")},
        {"[001]", json("[0, 1]")},
        {"[1.5.3]", json("[1.5, 0.3]")},
        {"[+1 -1 -0]", json("[1, -1, 0]")},
        {"0x1F", Json::Value(Json::UInt64{31})},
        {"0X1f", Json::Value(Json::UInt64{31})},
        {"+0xa", Json::Value(Json::UInt64{10})},
        {"-0x10", Json::Value(Json::Int64{-16})},
        {"-0x0", Json::Value(Json::Int64{0})},
        {"0xFFFFFFFFFFFFFFFF", Json::Value(std::numeric_limits<Json::UInt64>::max())},
        {"0x10000000000000001", Json::Value(Json::UInt64{1})},
        {"-0x8000000000000000", Json::Value(std::numeric_limits<Json::Int64>::min())},
        {"[0x1 2]", array({Json::Value(Json::UInt64{1}), Json::Value(2)})},
        {"Infinity", Json::Value(infinity)},
        {"+Infinity", Json::Value(infinity)},
        {"-Infinity", Json::Value(-infinity)},
    });
}

// NaN never equals itself, so these cases cannot go through expectValues. Each is checked with
// isDouble and std::isnan instead.
TEST(Json5ReaderTest, NotANumberIgnoresItsSign) {
    for (const std::string input : {"NaN", "-NaN", "+NaN", "[NaN]"}) {
        const ReadResult result = read(input);
        ASSERT_TRUE(result.ok) << input << ": " << result.error;
        // For "[NaN]" the single element is checked rather than the array.
        const Json::Value& value = result.value.isArray() ? result.value[0] : result.value;
        EXPECT_TRUE(value.isDouble()) << input;
        EXPECT_TRUE(std::isnan(value.asDouble())) << input;
    }
}

TEST(Json5ReaderTest, Strings) {
    expectValues({
        {R"("a'b")", text("a'b")},
        {R"('a"b')", text("a\"b")},
        {R"('\n\b\f\r\t\v')", text("\n\b\f\r\t\v")},
        {R"("\q\\\/\'\"")", text("q\\/'\"")},
        {R"("a\0b")", text("a\0b"s)},
        {R"("\01")", text("01")},
        {R"("\x41\x6a")", text("Aj")},
        // \x gives raw bytes, not UTF-8 of the code point.
        {R"("\xC3\xA9\xff")", text("\xC3\xA9\xFF")},
        {R"("\u0041\u00e9\u00E9\u20AC\u07FF")", text("A\xC3\xA9\xC3\xA9\xE2\x82\xAC\xDF\xBF")},
        {R"("\u0000")", text("\0"s)},
        {R"("\uD83D\uDE00")", text("\xF0\x9F\x98\x80")},
        {R"("\uDBFF\uDFFF")", text("\xF4\x8F\xBF\xBF")},
        {"\"a\\\nb\"", text("a\nb")},
        {"\"a\\\r\nb\"", text("a\r\nb")},
        {"\"a\\\rb\"", text("a\rb")},
        {"\"a\xE2\x80\xA8\xE2\x80\xA9" "b\"", text("a\xE2\x80\xA8\xE2\x80\xA9" "b")},
        {"\"\xC3\xA9\\\xC3\xA9\"", text("\xC3\xA9\xC3\xA9")},
        {"'\t'", text("\t")},
    });
}

// Errors read "line:column: message", both counted from 1. At end of input the column is one past
// the last byte: "   " is three bytes, so the error is at 1:4. Any other byte that cannot start a
// value is reported as "Invalid start character in identifier".
TEST(Json5ReaderTest, StructuralErrors) {
    expectErrors({
        {"", "1:1: Unexpected EOF"},
        {"   ", "1:4: Unexpected EOF"},
        {"/* only a comment */", "1:21: Unexpected EOF"},
        {"// only a comment", "1:18: Unexpected EOF"},
        {"[", "1:2: Unexpected EOF"},
        {"[1,", "1:4: Unexpected EOF"},
        {"{", "1:2: Unexpected EOF"},
        {"{a:", "1:4: Unexpected EOF"},
        {"{a", "1:3: Expected colon ':'"},
        {"{a 1}", "1:4: Expected colon ':'"},
        {"{'a' /* c */ = 1}", "1:14: Expected colon ':'"},
        {"{1: 2}", "1:2: Invalid start character in identifier"},
        {"[1,,2]", "1:4: Invalid start character in identifier"},
        {"{a: 1,,b: 2}", "1:7: Invalid start character in identifier"},
        {"[1 / 2]", "1:4: Invalid start character in identifier"},
        {"]", "1:1: Invalid start character in identifier"},
        {"nul", "1:1: Invalid keyword"},
        {"Null", "1:1: Invalid keyword"},
        {"[true, yes]", "1:8: Invalid keyword"},
        {"Infinityx", "1:1: Invalid keyword"},
        {"[0x1g]", "1:5: Invalid keyword"},
        {"1 2", "1:3: Trailing garbage"},
        {"{}}", "1:3: Trailing garbage"},
        {"1.5.3", "1:4: Trailing garbage"},
        {"007", "1:2: Trailing garbage"},
        {"1 /", "1:3: Trailing garbage"},
        {"null // c\n  x", "2:3: Trailing garbage"},
    });
}

// A bad signed value is reported at the sign's column, and a bad exponent at the number's start.
// Hex errors are reported at the byte after "0x": "[0x]" gives 1:4, where ']' sits.
TEST(Json5ReaderTest, NumberErrors) {
    expectErrors({
        {"-", "1:1: Invalid number"},
        {"+", "1:1: Invalid number"},
        {"- 1", "1:1: Invalid number"},
        {"[1, -]", "1:5: Invalid number"},
        {"[-,1]", "1:2: Invalid number"},
        {"-Infinityx", "1:1: Invalid number"},
        {"+Nan", "1:1: Invalid number"},
        {"-N", "1:1: Invalid number"},
        {"1e", "1:1: Invalid number"},
        {"[+e5]", "1:2: Invalid number"},
        {"0x", "1:3: Unexpected EOF"},
        {"-0x", "1:4: Unexpected EOF"},
        {"0xG", "1:3: Invalid hex sequence"},
        {"[0x]", "1:4: Invalid hex sequence"},
    });
}

TEST(Json5ReaderTest, StringErrors) {
    expectErrors({
        {"\"abc", "1:6: Unexpected EOF"},
        {"'a\"", "1:5: Unexpected EOF"},
        {"'\\", "1:4: Unexpected EOF"},
        {"\"a\nb\"", "2:1: Unescaped line terminator in string literal"},
        {"\"a\rb\"", "1:4: Unescaped line terminator in string literal"},
        {R"("\xG0")", "1:4: Invalid hex sequence"},
        {R"("\x4")", "1:4: Invalid hex sequence"},
        {R"("ab\x)", "1:6: Invalid hex sequence"},
        {R"("\uZZZZ")", "1:4: Invalid hex sequence"},
        {R"("\u12)", "1:4: Invalid hex sequence"},
        {R"("\uDE00")", "1:8: Invalid trailing surrogate"},
        {R"("\uD83D")", "1:8: Expected trailing surrogate"},
        {R"("\uD83Dx")", "1:8: Expected trailing surrogate"},
        {R"("\uD83D\n")", "1:8: Expected trailing surrogate"},
        {R"("\uD83D\u0041")", "1:8: Expected trailing surrogate"},
        {R"("\uD83D\uD83D")", "1:8: Expected trailing surrogate"},
        {R"("\uD83D\uZZZZ")", "1:10: Invalid hex sequence"},
        {R"({"a\x": 1})", "1:6: Invalid hex sequence"},
    });
}

// A carriage return or a multi-byte line separator does not start a new line. Such a character
// only advances the column by its byte count.
TEST(Json5ReaderTest, PositionsCountLineFeedsAndBytes) {
    expectErrors({
        {"{\n  a: 1,\n  b: ?\n}", "3:6: Invalid start character in identifier"},
        // Columns count bytes, so a two-byte character takes two.
        {"'\xC3\xA9' x", "1:6: Trailing garbage"},
        // Only the line feed starts a line.
        {"1\r2", "1:3: Trailing garbage"},
        {"1\xE2\x80\xA8 2", "1:6: Trailing garbage"},
        {"/* a\n\n */ 1 x", "3:7: Trailing garbage"},
        {"\n\n", "3:1: Unexpected EOF"},
    });
}

// A value needs fewer enclosing containers than the limit, but an empty container at the limit
// passes. 100 arrays around "1" parse with limit 100, and 101 empty arrays parse too. With 101
// arrays around "1", the error is at 1:102, the byte after the last '['. A negative limit rejects
// even a top-level scalar, at column 1.
TEST(Json5ReaderTest, DepthLimitCountsEnclosingContainers) {
    EXPECT_TRUE(read(nested(100, "1"), 100).ok);
    EXPECT_TRUE(read(nested(101, ""), 100).ok);
    EXPECT_TRUE(read("7", 0).ok);
    EXPECT_TRUE(read("[]", 0).ok);
    expectErrors({{nested(101, "1"), "1:102: Depth limit reached"}}, 100);
    expectErrors({{nested(101, " 1"), "1:103: Depth limit reached"}}, 100);
    // For a member the limit strikes just after its colon, before any white space.
    expectErrors({{"{a: {b:  1}}", "1:8: Depth limit reached"}}, 1);
    expectErrors({{"[[1]]", "1:2: Depth limit reached"}, {"{a: 1}", "1:4: Depth limit reached"}},
                 0);
    expectErrors({{"  1", "1:1: Depth limit reached"}}, -1);
}

// The error column stays at 1:102 among a million brackets, so parsing stops at the limit. Each
// "{a:" is three bytes, so the 101st ends at byte 303 and the error lands at 1:304, just after its
// colon.
TEST(Json5ReaderTest, DeepNestingFailsWithoutExhaustingTheStack) {
    const ReadResult arrays = read(nested(1000000, ""), 100);
    EXPECT_FALSE(arrays.ok);
    EXPECT_EQ(arrays.error, "1:102: Depth limit reached");
    std::string objects;
    for (int i = 0; i < 200000; ++i) objects += "{a:";
    EXPECT_EQ(read(objects, 100).error, "1:304: Depth limit reached");
}

// Look-ahead that straddles the end of the 128-byte block must see the bytes of
// the next block, wherever the boundary falls.
TEST(Json5ReaderTest, LookAheadAcrossBlockBoundaries) {
    // Padding from 118 to 134 bytes moves each multi-byte sequence, comment opener, escape and
    // number in turn across the 128-byte boundary, including placements before and after it.
    for (int pad = 118; pad <= 134; ++pad) {
        const std::string lead(pad, ' ');
        SCOPED_TRACE("padding " + std::to_string(pad));
        expectValues({
            {lead + "\xE3\x80\x80" "1", json("1")},
            {lead + "\xEF\xBB\xBF" "1", json("1")},
            {lead + "// c\xE2\x80\xA8" "2", json("2")},
            {lead + "/**/3", json("3")},
            {lead + "{abc\xC2\xA0: 1}", json(R"({"abc": 1})")},
            {lead + "{\xC3\xA9\xE2\x80\x80: 1}", json("{\"\xC3\xA9\": 1}")},
            {lead + "\"\\uD83D\\uDE00\\x41\\\r\n\"", text("\xF0\x9F\x98\x80" "A\r\n")},
            {lead + "[-0x1F 0.5e1]", array({Json::Value(Json::Int64{-31}), Json::Value(5.0)})},
        });
        // The pad bytes come first, then '[' at pad+1, '1' at pad+2 and a space at pad+3. The 'x'
        // therefore sits at pad+4.
        expectErrors({{lead + "[1 x]", "1:" + std::to_string(pad + 4) + ": Invalid keyword"}});
    }
}

// After the last block is used up, stale bytes of an earlier block remain in
// the buffer; a string that runs into the end of the input must not see them.
TEST(Json5ReaderTest, NothingIsReadPastTheEndOfTheInput) {
    // '[' plus an empty string plus 125 spaces fills exactly the first 128-byte block. The broken
    // string that follows lies wholly in the second, shorter block.
    const std::string firstBlock = "[\"\"" + std::string(125, ' ');
    ASSERT_EQ(firstBlock.size(), 128u);
    expectErrors({
        {firstBlock + "\"a", "1:132: Unexpected EOF"},
        {firstBlock + "\"\\", "1:132: Unexpected EOF"},
        {firstBlock + "\"\\u", "1:132: Invalid hex sequence"},
        {firstBlock + "\"\\uD83D", "1:136: Expected trailing surrogate"},
    });
}

// The document holds 2000 integers, a 5000-byte string and line comments, so it spans dozens of
// blocks.
TEST(Json5ReaderTest, LongDocumentsSpanManyBlocks) {
    std::string input = "{list: [";
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < 2000; ++i) {
        // Every third number is followed by a comma and the rest by a space. A line comment
        // follows every 50th. For example, i = 0 gives "0,// n\n" and i = 1 gives "1 ".
        input += std::to_string(i) + (i % 3 == 0 ? "," : " ") + (i % 50 == 0 ? "// n\n" : "");
        list.append(Json::Value(i));
    }
    const std::string longText(5000, 'x');
    input += "], text: '" + longText + "'}";
    Json::Value expected(Json::objectValue);
    expected["list"] = list;
    expected["text"] = longText;
    expectValues({{input, expected}});
}

// A null error pointer still yields the boolean result. The same value object is reused across
// both calls, and the second parse replaces its contents.
TEST(Json5ReaderTest, ErrorTextIsOptional) {
    std::istringstream input("[1,,]");
    Json::Value value;
    EXPECT_FALSE(parseJson5(input, value, nullptr, 100));
    std::istringstream good("{a: 1}");
    EXPECT_TRUE(parseJson5(good, value, nullptr, 100));
    EXPECT_EQ(value, json(R"({"a": 1})"));
}

}  // namespace
}  // namespace tarvo::core

// Tests the URI scanners against the regular expressions they replace.

// GCC's maybe-uninitialized analysis misfires inside libstdc++'s <regex> when the
// sanitizers are on; the expressions here are only reference answers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "segmenters/uri_scanner.h"

namespace tarvo::segmenters {
namespace {

// Every text of up to `maxLength` characters over `alphabet`.
std::vector<std::string> allTexts(const std::string& alphabet, std::size_t maxLength) {
    std::vector<std::string> texts = {""};
    for (std::size_t begin = 0, length = 1; length <= maxLength; ++length) {
        const std::size_t end = texts.size();
        for (std::size_t i = begin; i < end; ++i) {
            for (const char c : alphabet) texts.push_back(texts[i] + c);
        }
        begin = end;
    }
    return texts;
}

// The scanners stand in for these expressions; on short texts (where the regex engine
// is safe) they must agree with them exactly, line terminators and odd bytes included.
TEST(UriScannerTest, AgreesWithTheExpressionsItReplaces) {
    static const std::regex whole(R"(([a-zA-Z0-9\-_+]+)://([^?]+)(\?.*)?)");
    static const std::regex prefix(R"(([a-zA-Z0-9\-_+]+)://([^?]*))");
    std::vector<std::string> texts = allTexts("a:/?\n\r", 7);
    for (std::string& text : allTexts("a0Z-_+\xE9:/", 5)) texts.push_back(std::move(text));
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        std::smatch match;
        const auto scanned = matchWholeUri(text);
        ASSERT_EQ(scanned.has_value(), std::regex_match(text, match, whole));
        if (scanned) {
            EXPECT_EQ(scanned->scheme, match.str(1));
            EXPECT_EQ(scanned->rest, match.str(2));
            EXPECT_EQ(scanned->query, match.str(3));
        }
        const auto found = searchUriPrefix(text);
        ASSERT_EQ(found.has_value(), std::regex_search(text, match, prefix));
        if (found) {
            EXPECT_EQ(found->scheme, match.str(1));
            EXPECT_EQ(found->rest, match.str(2));
        }
    }
}

}  // namespace
}  // namespace tarvo::segmenters

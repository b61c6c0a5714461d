/*
 * Checks that regexMatch and regexSearch give the same answers on a 300000-character subject as on
 * a short one, for full matches, captures, searches and searches anchored with match_continuous.
 */
#include <gtest/gtest.h>

#include "deep_regex.h"

namespace tarvo::core {
namespace {

// Long enough to overflow a default thread stack inside std::regex_match.
const std::string kLong(300000, 'a');

TEST(DeepRegexTest, LongSubjectsMatchLikeShortOnes) {
    const std::regex word("([a-z][a-z0-9_]*)", std::regex::ECMAScript | std::regex::icase);
    for (const std::string& text : {std::string("abc"), kLong}) {
        std::smatch match;
        ASSERT_TRUE(regexMatch(text, match, word));
        // The capture must span the whole subject; appending '!' must then make the full match
        // fail.
        EXPECT_EQ(match[1].length(), static_cast<std::ptrdiff_t>(text.size()));
        EXPECT_FALSE(regexMatch(text + "!", word));
    }
    EXPECT_TRUE(regexSearch(kLong + "/x", std::regex("a+/x$")));
    // match_continuous anchors the search at the start, so '^b' cannot match a run of 'a'.
    EXPECT_FALSE(regexSearch(kLong, std::regex("^b"), std::regex_constants::match_continuous));
}

}  // namespace
}  // namespace tarvo::core

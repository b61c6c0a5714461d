/*
 * Checks that RegexCache compiles each pattern and flag pair once and hands back the same
 * std::regex on later calls, and that a pattern which fails to compile raises the same
 * std::regex_error on every request.
 */
#include <gtest/gtest.h>

#include "regex_cache.h"

namespace tarvo::core {
namespace {

TEST(RegexCacheTest, CompilesOncePerPatternAndFlags) {
    RegexCache cache;
    const std::regex& first = cache.get("v(\\d+)");
    // An equal address shows the second call returned the stored object instead of compiling
    // again.
    EXPECT_EQ(&cache.get("v(\\d+)"), &first);
    const std::regex& insensitive = cache.get("v(\\d+)", std::regex::ECMAScript | std::regex::icase);
    EXPECT_NE(&insensitive, &first);
    EXPECT_TRUE(std::regex_match("V12", insensitive));
    EXPECT_FALSE(std::regex_match("V12", first));
}

TEST(RegexCacheTest, RemembersTheCompileError) {
    RegexCache cache;
    std::string message;
    try {
        std::regex("ab[");
    } catch (const std::regex_error& error) {
        message = error.what();
    }
    // The second attempt must raise the error kept from the first, with the text and code
    // std::regex gives directly.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            cache.get("ab[");
            FAIL() << "no error";
        } catch (const std::regex_error& error) {
            EXPECT_EQ(error.what(), message);
            EXPECT_EQ(error.code(), std::regex_constants::error_brack);
        }
    }
}

}  // namespace
}  // namespace tarvo::core

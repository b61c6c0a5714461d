// Schemas and locations written to stall or crash a backtracking matcher: each
// gets an answer (a result, a failed candidate, an error status), and the
// schema's other patterns keep answering.
#include <gtest/gtest.h>

#include <fstream>

#include "common/schema_path_scope.h"
#include "core/functors/temp_directory.h"
#include "core/log_capture.h"
#include "core/resolvers/parse_fixtures.h"
#include "tarvo/resolvers/generic_resolver.h"

namespace tarvo::resolvers {
namespace {

using parse_test::textAt;
using parse_test::valueAt;

std::string hostileFixture(const std::string& name) {
    return std::string(TARVO_TEST_DATA_DIR) + "/resolvers/hostile/" + name;
}

// Built from the suite and test names, so each test gets its own registry id.
std::string ownConfigId() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("hostile.") + info->test_suite_name() + "." + info->name();
}

// The scope is held for the whole call, so building the resolver and the read both see the fixture
// directory. A new resolver is made on every call.
TarvoContextResolve resolve(const std::string& fixtureDir, const std::string& location) {
    test_support::SchemaPathScope path(fixtureDir);
    GenericResolver resolver({}, "", ownConfigId());
    return resolver.contextFromPath(location, std::nullopt, std::nullopt);
}

// Example: as(3) is "aaa".
std::string as(std::size_t count) { return std::string(count, 'a'); }

TEST(HostileInputTest, PatternsThatBacktrackWithoutEndFailTheirCandidate) {
    struct Case {
        std::string fixture;
        std::string segment;
    };
    // Segments run from 16 to 200000 letters. For nested, whose pattern '(a+)+b' appears in the
    // log test below, a run of a's with no b after it makes a backtracking matcher try every way
    // of splitting the run.
    const std::vector<Case> cases = {
        {"stacked", as(16)},        {"stacked", as(22)},         {"stacked", as(30) + "b!"},
        {"nested", as(26)},         {"nested", as(26) + "cb"},   {"nested", as(30) + "b!"},
        {"deep", as(200000)},       {"deep", as(30000) + "c"},
    };
    for (const Case& c : cases) {
        const TarvoContextResolve result = resolve(hostileFixture(c.fixture), "/" + c.segment);
        // hasFlag tests the SUCCESS bit alone, so any status without that bit passes.
        EXPECT_FALSE(hasFlag(result.status, ResolverStatus::SUCCESS)) << c.fixture << " " << c.segment.size();
        // A failed candidate must also leave no value of its own in the context.
        EXPECT_EQ(result.context.count("hostile"), 0u) << c.fixture << " " << c.segment.size();
    }
}

TEST(HostileInputTest, TheSchemasOtherPatternsKeepAnswering) {
    for (const char* fixture : {"stacked", "nested", "deep"}) {
        // "/z42" is answered by the schema's other pattern, which yields the int 42 under plain.
        const TarvoContextResolve result = resolve(hostileFixture(fixture), "/z42");
        EXPECT_EQ(result.status, ResolverStatus::SUCCESS) << fixture;
        EXPECT_EQ(valueAt<int>(result.context, "plain"), 42) << fixture;
    }
    // Matches within the bounds still succeed on the hostile patterns themselves.
    const TarvoContextResolve short_ = resolve(hostileFixture("nested"), "/aaab");
    EXPECT_EQ(short_.status, ResolverStatus::SUCCESS);
    // "/aaab" has a run of three a's followed by b, well within the bound, so the whole segment
    // matches.
    EXPECT_EQ(textAt(short_.context, "hostile"), "aaab");
}

TEST(HostileInputTest, AMatchPastItsBoundIsLogged) {
    testing::LogCapture log("tarvo.regex");
    resolve(hostileFixture("nested"), "/" + as(26) + "cb");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind at position 0 checks only that the line begins with this text; 28 is the 26 a's plus
    // "cb".
    EXPECT_EQ(lines[0].rfind("warning: Regular expression '(a+)+b' gave up on a text of 28 characters", 0), 0u)
        << lines[0];
}

TEST(HostileInputTest, MegabyteLocations) {
    // 1 << 20 is 1048576 characters, all in one segment.
    const std::string name(1 << 20, 'q');
    const TarvoContextResolve walk = resolve(parse_test::fixtureDir("walk"), "/walk/" + name);
    EXPECT_EQ(walk.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(walk.context, "project"), name);

    // Far more segments than the schema has levels: the walk stops, and says so.
    std::string segments;
    while (segments.size() < (1u << 20)) segments += "/sq1";
    // Each "/sq1" adds 4 characters, so the loop above stops at exactly 262144 copies, 1048576
    // characters in all.
    EXPECT_EQ(resolve(parse_test::fixtureDir("walk"), "/walk/p" + segments).status, ResolverStatus::ERROR);
    // A megabyte run of a's on the deep pattern fails its candidate, like the shorter deep cases.
    EXPECT_FALSE(hasFlag(resolve(hostileFixture("deep"), "/" + as(1 << 20)).status, ResolverStatus::SUCCESS));
}

TEST(HostileInputTest, LongEnvironmentValueInARootPath) {
    // 50001 characters: a separator and 50000 r's.
    const std::string root = "/" + std::string(50000, 'r');
    // Removed right after the read, before any check runs.
    setenv("TARVO_TEST_LONG_ROOT", root.c_str(), 1);
    const TarvoContextResolve result = resolve(hostileFixture("long_root"), root + "/alpha");
    unsetenv("TARVO_TEST_LONG_ROOT");
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    EXPECT_EQ(textAt(result.context, "name"), "alpha");
}

TEST(HostileInputTest, FortyKilobyteParseExpression) {
    testing::TempDirectory dir;
    // The call itself is 40 KB long: blanks around an argument are trimmed away.
    const std::string expression = "$uppercase({group[1]}" + std::string(40000, ' ') + ") -> name";
    // Writes a one-path schema into the temporary directory; the C++ literal "\\\\w+" puts the
    // text \\w+ into the file.
    std::ofstream(dir.path() / "long_expression.tarvo")
        << "{ uid: 'long_expression', root_path: '/expr',"
        << " segmenter: 'tarvo.impl.segmenters.FilesystemSegmenter',"
        << " paths: { name: { pattern: '(\\\\w+)', parse: { expressions: ['" << expression << "'] } } } }\n";
    const TarvoContextResolve result = resolve(dir.str(), "/expr/abc");
    EXPECT_EQ(result.status, ResolverStatus::SUCCESS);
    // "abc", captured by group 1, is uppercased despite the 40000 blanks before the closing
    // parenthesis.
    EXPECT_EQ(textAt(result.context, "name"), "ABC");
}

}  // namespace
}  // namespace tarvo::resolvers

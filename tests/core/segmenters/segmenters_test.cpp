// Tests the built-in segmenters: split, join, root check and path pattern.

// GCC's maybe-uninitialized analysis misfires inside libstdc++'s <regex> when the
// sanitizers are on; the expressions here are only reference answers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tarvo/segmenters/filesystem_segmenter.h"
#include "tarvo/segmenters/query_params_segmenter.h"
#include "tarvo/segmenters/uri_segmenter.h"

namespace tarvo::segmenters {
namespace {

using Segments = std::vector<std::string>;

enum class Kind { Filesystem, Uri, Query };

// Builds a fresh segmenter for each call, so no case can see state left by another; the return
// after the switch is reached only for a value outside the three enumerators.
std::shared_ptr<ISegmenter> make(Kind kind) {
    switch (kind) {
        case Kind::Filesystem: return std::make_shared<FilesystemSegmenter>();
        case Kind::Uri: return std::make_shared<URISegmenter>();
        case Kind::Query: return std::make_shared<QueryParamsSegmenter>();
    }
    return nullptr;
}

// A location split under a root, the split segments joined again under the same root,
// and whether the location lies under the root.
struct RoundTrip {
    Kind kind;
    std::string root;
    std::string location;
    // Expected splitPath result; a location outside the root still splits into all its segments,
    // e.g. root '/other' and location '/data/a' give {"data", "a"}.
    Segments segments;
    // Expected joinSegments(root, segments), which may differ from the location: separators become
    // '/', and empty segments and trailing separators drop out, so '/data//x/' joins back as
    // '/data/x'.
    std::string joined;
    bool matches;
};

TEST(SegmentersTest, SplitJoinAndRootMatch) {
    const std::vector<RoundTrip> cases = {
        {Kind::Filesystem, "/data/proj", "/data/proj/shots/sh010", {"shots", "sh010"},
         "/data/proj/shots/sh010", true},
        {Kind::Filesystem, "/data/proj/", "/data/proj", {}, "/data/proj", true},
        {Kind::Filesystem, R"(C:\data)", R"(C:\data\a\b)", {"a", "b"}, "C:/data/a/b", true},
        {Kind::Filesystem, R"(C:\)", R"(C:\x)", {"x"}, "C:/x", true},
        {Kind::Filesystem, "/data", R"(\data\x\)", {"x"}, "/data/x", true},
        {Kind::Filesystem, "/other", "/data/a", {"data", "a"}, "/other/data/a", false},
        // A root holds a location only up to a separator: '/data' is no root of '/database'.
        {Kind::Filesystem, "/a/b", "/a/bc/d", {"a", "bc", "d"}, "/a/b/a/bc/d", false},
        {Kind::Filesystem, "/data", "/database", {"database"}, "/data/database", false},
        {Kind::Filesystem, "/data/", "/database/x", {"database", "x"}, "/data/database/x", false},
        {Kind::Filesystem, "/data", "/data", {}, "/data", true},
        {Kind::Filesystem, "/data", "/data/", {}, "/data", true},
        {Kind::Filesystem, "/studio", "/studio2/assets/lamp", {"studio2", "assets", "lamp"},
         "/studio/studio2/assets/lamp", false},
        {Kind::Filesystem, R"(C:\data)", R"(C:\database)", {"C:", "database"}, "C:/data/C:/database", false},
        {Kind::Filesystem, "/", "C:/x", {"C:", "x"}, "/C:/x", false},
        {Kind::Filesystem, "", "C:/x", {"C:", "x"}, "/C:/x", true},
        {Kind::Filesystem, "", "/data//x/", {"data", "", "x"}, "/data/x", true},
        {Kind::Filesystem, "/", "/a", {"a"}, "/a", true},
        {Kind::Filesystem, "/", "", {}, "", true},
        {Kind::Filesystem, "/Data", "/data/x", {"data", "x"}, "/Data/data/x", false},
        // Wildcard roots compare case-insensitively against the prefix of the root's length.
        {Kind::Filesystem, "/Data/*", "/data/x", {"data", "x"}, "/Data/*/data/x", true},
        {Kind::Filesystem, "/Data/*", "/data", {"data"}, "/Data/*/data", false},
        {Kind::Filesystem, "/a/*/b", "/a/xy/b/c", {"a", "xy", "b", "c"}, "/a/*/b/a/xy/b/c", false},
        {Kind::Filesystem, "/a/*/b", "/a/x/b/c", {"a", "x", "b", "c"}, "/a/*/b/a/x/b/c", true},
        {Kind::Filesystem, R"(/d?ta\)", "/DATA/x", {"DATA", "x"}, "/d?ta/DATA/x", true},

        {Kind::Uri, "s3://", "s3://bucket/key/file.exr?v=2&x=1",
         {"bucket", "key", "file.exr", "?v=2&x=1"}, "s3://bucket/key/file.exr?v=2&x=1", true},
        {Kind::Uri, "file://", "file:///tmp//a/", {"tmp", "a"}, "file://tmp/a", true},
        {Kind::Uri, "s3://", "/tmp/a", {}, "s3://", false},
        {Kind::Uri, "s3://", "s3://", {}, "s3://", true},
        {Kind::Uri, "s3://", "s3://?q=1", {}, "s3://", true},
        {Kind::Uri, "http://", "http://h/p?", {"h", "p", "?"}, "http://h/p?", true},
        {Kind::Uri, "http://", "http://h/a?b/c?d", {"h", "a", "?b/c?d"}, "http://h/a?b/c?d", true},
        {Kind::Uri, "my-scheme+v2://", "my-scheme+v2://h/a", {"h", "a"}, "my-scheme+v2://h/a",
         true},
        {Kind::Uri, "s3://", "s3:/bucket/a", {}, "s3://", false},
        // The root's host is not removed by the split but put in front by the join.
        {Kind::Uri, "s3://bucket/", "s3://bucket/a", {"bucket", "a"}, "s3://bucket/bucket/a", true},
        {Kind::Uri, "S3://bucket", "s3://other/x", {"other", "x"}, "S3://bucket/other/x", true},
        {Kind::Uri, "s3://bucket", "http://h/x", {"h", "x"}, "s3://bucket/h/x", false},

        {Kind::Query, "", "?a=1&b=2", {"a=1", "b=2"}, "?a=1&b=2", true},
        {Kind::Query, "", "a=1&&b=", {"a=1", "", "b="}, "?a=1&&b=", false},
        {Kind::Query, "", "?", {}, "", true},
        {Kind::Query, "", "", {}, "", false},
        {Kind::Query, "ignored", "??a", {"?a"}, "??a", true},
        {Kind::Query, "", "x?y", {"x?y"}, "?x?y", false},
    };
    for (const RoundTrip& c : cases) {
        // Names the root and location in any failure, since the table rows carry no other label.
        SCOPED_TRACE("root '" + c.root + "', location '" + c.location + "'");
        const auto segmenter = make(c.kind);
        EXPECT_EQ(segmenter->splitPath(c.root, c.location), c.segments);
        EXPECT_EQ(segmenter->joinSegments(c.root, c.segments), c.joined);
        EXPECT_EQ(segmenter->matchesRoot(c.root, c.location), c.matches);
    }
}

TEST(SegmentersTest, JoinOfSegmentsNoSplitProduces) {
    struct Join {
        Kind kind;
        std::string root;
        Segments segments;
        std::string joined;
    };
    const std::vector<Join> cases = {
        {Kind::Filesystem, "/data/proj/", {"shots", "", "sh010"}, "/data/proj/shots/sh010"},
        {Kind::Filesystem, "/", {}, ""},
        // Segments are taken as they are: only the root is normalised.
        {Kind::Filesystem, R"(\\srv\share\)", {R"(a\b)"}, R"(//srv/share/a\b)"},
        {Kind::Uri, "s3://bucket/", {"a", "b", "?v=2"}, "s3://bucket/a/b?v=2"},
        {Kind::Uri, "/local/root", {"a", "b"}, "file://a/b"},
        {Kind::Uri, "s3://b", {"?x", "a", "", "?y"}, "s3://b/a?y"},
        {Kind::Uri, "s3://b//?q=1", {"a"}, "s3://b/a"},
        {Kind::Uri, "see s3://b", {"a"}, "s3://b/a"},
        {Kind::Uri, "", {}, "file://"},
        {Kind::Query, "", {"a=1", "", "b"}, "?a=1&&b"},
        {Kind::Query, "", {""}, "?"},
        {Kind::Query, "", {}, ""},
    };
    for (const Join& c : cases) {
        SCOPED_TRACE("root '" + c.root + "'");
        EXPECT_EQ(make(c.kind)->joinSegments(c.root, c.segments), c.joined);
    }
}

// Schemes are compared without regard to case wherever they sit in either text; a text with no
// scheme, or with '://' but no scheme characters before it, matches nothing.
TEST(SegmentersTest, UriRootMatchFindsSchemesAnywhere) {
    const URISegmenter uri;
    EXPECT_TRUE(uri.matchesRoot("see S3://x", "copy of s3://y"));
    EXPECT_FALSE(uri.matchesRoot("s3://bucket", "/tmp/x"));
    EXPECT_FALSE(uri.matchesRoot("/tmp", "s3://b"));
    EXPECT_FALSE(uri.matchesRoot("://b", "://b"));
}

TEST(SegmentersTest, PathPatternsDescribeTheirLocations) {
    struct Pattern {
        Kind kind;
        std::string accepted;
        std::string rejected;
    };
    const std::vector<Pattern> cases = {
        {Kind::Filesystem, R"(C:\data)", "data/x"},
        {Kind::Filesystem, "/data", "C:data"},
        {Kind::Uri, "s3://b/k?v=1", "s3://?v=1"},
        {Kind::Query, "?a=1", "?"},
    };
    for (const Pattern& c : cases) {
        // regex_match demands that the published expression cover the whole text, not just a part
        // of it.
        const std::regex pattern(make(c.kind)->pathPattern());
        EXPECT_TRUE(std::regex_match(c.accepted, pattern)) << c.accepted;
        EXPECT_FALSE(std::regex_match(c.rejected, pattern)) << c.rejected;
    }
}

// A backtracking regex over the location recurses once per character and overflows
// the stack long before a mebibyte.
constexpr std::size_t kMebibyte = 1 << 20;

// Appends whole units until the length is reached, so the result can overshoot by up to one unit
// less a character, which the reserve covers; 'abc/' divides a mebibyte evenly into 262144 units.
std::string repeated(const std::string& unit, std::size_t length) {
    std::string text;
    text.reserve(length + unit.size());
    while (text.size() < length) text += unit;
    return text;
}

// Split, join and root matching must finish on inputs far longer than a recursive match could
// survive.
TEST(SegmentersTest, LongFilesystemPathsSplitAndJoin) {
    const FilesystemSegmenter fs;
    const std::string body = repeated("abc/", kMebibyte);
    const std::string path = "/data/" + body;
    const Segments segments = fs.splitPath("/data", path);
    // The body ends with '/', which yields no trailing empty segment, so there is one segment per
    // 'abc/' unit: 1048576 / 4 = 262144.
    ASSERT_EQ(segments.size(), body.size() / 4);
    // The join writes no trailing separator, hence the added '/'.
    EXPECT_EQ(fs.joinSegments("/data", segments) + "/", path);
    // A wildcard, case-blind root check against a mebibyte-long location.
    EXPECT_TRUE(fs.matchesRoot("/DATA/*", path));

    // A root that is one segment of a mebibyte of 'x'; only 'y' lies beyond it.
    const std::string longRoot = "/" + repeated("x", kMebibyte);
    EXPECT_TRUE(fs.matchesRoot(longRoot, longRoot + "/y"));
    EXPECT_EQ(fs.splitPath(longRoot, longRoot + "/y"), Segments{"y"});
}

TEST(SegmentersTest, LongUrisSplitAndJoin) {
    const URISegmenter uri;
    const std::string query = "?" + repeated("k=v&", kMebibyte);
    const std::string keys = repeated("key/", kMebibyte);
    const std::string location = "s3://bucket/" + keys + query;
    const Segments segments = uri.splitPath("s3://", location);
    // 'bucket', then 262144 'key' segments, then the whole query as one segment: 262146.
    ASSERT_EQ(segments.size(), 1 + keys.size() / 4 + 1);
    EXPECT_EQ(segments.back(), query);
    // The join drops the separator that ends the keys before the query.
    EXPECT_EQ(uri.joinSegments("s3://", segments),
              "s3://bucket/" + keys.substr(0, keys.size() - 1) + query);
    EXPECT_TRUE(uri.matchesRoot("S3://", location));

    const std::string oneSegment = "s3://" + repeated("a", kMebibyte);
    EXPECT_EQ(uri.splitPath("", oneSegment), Segments{oneSegment.substr(5)});

    // Long texts without a URI in them: nothing to split, no scheme to compare.
    const std::string noScheme = repeated("ab:/", kMebibyte);
    // 'ab:/' repeated holds ':/' but never '://', so no scheme is ever found.
    EXPECT_TRUE(uri.splitPath("", noScheme).empty());
    EXPECT_FALSE(uri.matchesRoot("s3://", noScheme));
    EXPECT_EQ(uri.joinSegments(noScheme, {"a"}), "file://a");
    const std::string longRoot = "s3://" + repeated("r/", kMebibyte);
    // The long root ends in '/'; the join keeps just one separator before 'a'.
    EXPECT_EQ(uri.joinSegments(longRoot, {"a"}), longRoot.substr(0, longRoot.size() - 1) + "/a");
}

TEST(SegmentersTest, LongQueriesSplitAndJoin) {
    const QueryParamsSegmenter params;
    const std::string query = "?" + repeated("k=v&", kMebibyte);
    const Segments segments = params.splitPath("", query);
    // '?' plus 262144 'k=v&' units; the last '&' adds no empty parameter and the join writes none
    // back, hence the added '&'.
    ASSERT_EQ(segments.size(), kMebibyte / 4);
    EXPECT_EQ(params.joinSegments("", segments) + "&", query);
}

}  // namespace
}  // namespace tarvo::segmenters

// Tests RootIndex against the segmenters' own root check.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "schema/root_index.h"
#include "tarvo/segmenters/filesystem_segmenter.h"
#include "tarvo/segmenters/uri_segmenter.h"

namespace tarvo::core {
namespace {

// Builds a description with only uid, root and segmenter set; every other field keeps its default.
TarvoSchemaInfo described(const std::string& uid, const std::string& root, const std::string& segmenter) {
    TarvoSchemaInfo info;
    info.uid = uid;
    info.root_path = root;
    info.segmenter_uid = segmenter;
    return info;
}

// The fixture's ten descriptions each probe a root edge case: a trailing slash, a root that is a
// text prefix of another, a backslash share, a nested root, an empty root, a bare slash, a
// wildcard, a scheme, and a segmenter name that has no segmenter.
class RootIndexTest : public ::testing::Test {
protected:
    RootIndexTest() {
        const std::vector<TarvoSchemaInfo> all = {
            described("a", "/show/a", "fs"),          described("a2", "/show/a/", "fs"),
            described("ab", "/show/ab", "fs"),        described("back", "\\\\server\\share", "fs"),
            described("deep", "/show/a/b/c", "fs"),   described("empty", "", "fs"),
            described("slash", "/", "fs"),            described("wild", "/show/*/x", "fs"),
            described("uri", "s3://", "uri"),         described("unknown", "/show", "missing"),
        };
        // Descriptions are keyed by uid. Both helpers below return uids in iteration order, and
        // their vectors are compared element by element, so the index must keep that order.
        for (const auto& info : all) infos[info.uid] = info;
    }

    // Only "fs" and "uri" resolve. Any other name gives nullptr, which both checks treat as
    // accepting every path.
    const ISegmenter* lookup(const std::string& name) const {
        if (name == "fs") return filesystem.get();
        if (name == "uri") return uri.get();
        return nullptr;
    }

    // What the ordinary check keeps: every schema whose segmenter accepts the root.
    std::vector<std::string> expected(const std::string& path) const {
        std::vector<std::string> uids;
        for (const auto& [uid, info] : infos) {
            const ISegmenter* segmenter = lookup(info.segmenter_uid);
            // An empty root or an unresolved segmenter keeps the schema for any path; otherwise
            // the segmenter's own matchesRoot decides.
            if (info.root_path.empty() || segmenter == nullptr ||
                segmenter->matchesRoot(info.root_path, path)) {
                uids.push_back(uid);
            }
        }
        return uids;
    }

    // Applies the same filter as expected(), but only to the index's candidates. Equal results
    // show that the index drops nothing the full scan would keep. The generation is how a caller
    // signals that the descriptions changed.
    std::vector<std::string> found(const std::string& path, std::uint64_t generation = 1) {
        std::vector<std::string> uids;
        const auto named = [this](const std::string& name) { return lookup(name); };
        for (const TarvoSchemaInfo* info : index.candidates(infos, generation, path, named)) {
            const ISegmenter* segmenter = lookup(info->segmenter_uid);
            if (info->root_path.empty() || segmenter == nullptr ||
                segmenter->matchesRoot(info->root_path, path)) {
                uids.push_back(info->uid);
            }
        }
        return uids;
    }

    RootIndex::Infos infos;
    RootIndex index;
    // Held as shared_ptr so a test can swap in a new instance; lookup always hands out the current
    // one.
    std::shared_ptr<ISegmenter> filesystem = std::make_shared<segmenters::FilesystemSegmenter>();
    std::shared_ptr<ISegmenter> uri = std::make_shared<segmenters::URISegmenter>();
};

TEST_F(RootIndexTest, AgreesWithTheSegmentersOwnCheck) {
    for (const std::string path :
         {"/show/a", "/show/a/b/c/d", "/show/abc", "/show/ab/x", "\\show\\a\\x", "//server/share/x",
          "/show/q/x/y", "/SHOW/a", "/other", "", "s3://bucket/key", "/show", "/", "/show/a\\x",
          "/show/abc/x", "/show/a/", "/show/a/bc"}) {
        // Streaming the path names the failing input in the report.
        EXPECT_EQ(found(path), expected(path)) << path;
    }
}

// The index itself offers a root only where a separator or the end follows it,
// so '/show/a' is no candidate for '/show/abc'.
TEST_F(RootIndexTest, OffersRootsOnlyAtASeparator) {
    const auto named = [this](const std::string& name) { return lookup(name); };
    // Raw candidates, without the matchesRoot filter, so the index's own pruning is visible.
    const auto offered = [&](const std::string& path) {
        std::vector<std::string> uids;
        for (const TarvoSchemaInfo* info : index.candidates(infos, 1, path, named)) uids.push_back(info->uid);
        return uids;
    };
    using Uids = std::vector<std::string>;
    // "empty", "slash", "wild", "uri" and "unknown" are left to the ordinary check.
    const Uids unjudged = {"empty", "slash", "unknown", "uri", "wild"};
    // Candidates come back in uid order, so the expected list is sorted after the unjudged uids
    // are appended.
    const auto with = [&](Uids extra) {
        extra.insert(extra.end(), unjudged.begin(), unjudged.end());
        std::sort(extra.begin(), extra.end());
        return extra;
    };
    // Both "/show/a" and "/show/ab" are followed by 'c' here, which is not a separator, so neither
    // is offered.
    EXPECT_EQ(offered("/show/abc"), with({}));
    EXPECT_EQ(offered("/show/ab"), with({"ab"}));
    // "a2" ("/show/a/") is offered for "/show/a", so a trailing separator on a root does not hold
    // it back.
    EXPECT_EQ(offered("/show/a"), with({"a", "a2"}));
    // Backslashes count as separators: "deep" ("/show/a/b/c") is offered for a path written with
    // them.
    EXPECT_EQ(offered("/show/a\\b\\c"), with({"a", "a2", "deep"}));
    // "deep" is not offered, because 'd' follows its last component "c".
    EXPECT_EQ(offered("/show/a/b/cd"), with({"a", "a2"}));
}

TEST_F(RootIndexTest, FollowsChangesOfDescriptionsAndSegmenters) {
    EXPECT_EQ(found("/late/x"), expected("/late/x"));
    // The new description is added without a new generation; the next call passes 2 so the index
    // sees the change.
    infos["late"] = described("late", "/late", "fs");
    EXPECT_EQ(found("/late/x", 2), expected("/late/x"));
    // Another instance under the same name: its roots are judged afresh.
    filesystem = std::make_shared<segmenters::FilesystemSegmenter>();
    EXPECT_EQ(found("/late/x", 2), expected("/late/x"));
}

// A segmenter lookup that fails while the index is being built leaves no half
// table behind: the next call builds it whole.
TEST_F(RootIndexTest, ALookupThatThrowsLeavesNoHalfBuiltIndex) {
    // Throws only for "uri", which one description uses, so the build fails partway through.
    const auto failing = [](const std::string& name) -> const ISegmenter* {
        if (name == "uri") throw std::runtime_error("segmenter cannot be made");
        return nullptr;
    };
    // The same generation is used afterwards, so no generation change forces the rebuild; the
    // index must not treat the failed build as done.
    EXPECT_THROW(index.candidates(infos, 1, "/show/a/x", failing), std::runtime_error);
    EXPECT_EQ(found("/show/a/x"), expected("/show/a/x"));
}

}  // namespace
}  // namespace tarvo::core

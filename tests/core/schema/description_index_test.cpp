// Tests DescriptionIndex against comparing every uid and sorting every time.

#include <gtest/gtest.h>

#include <algorithm>

#include "ascii.h"
#include "schema/description_index.h"

namespace tarvo::core {
namespace {

TarvoSchemaInfo described(const std::string& uid, const std::string& root) {
    TarvoSchemaInfo info;
    info.uid = uid;
    info.root_path = root;
    return info;
}

// Keeps the list's order, so each comparison checks ranking as well as membership.
std::vector<std::string> uidsOf(const DescriptionIndex::List& list) {
    std::vector<std::string> uids;
    for (const TarvoSchemaInfo* info : list) uids.push_back(info->uid);
    return uids;
}

// Equal length, then each byte pair compared after ASCII lower-casing, e.g. "sHoW" matches "show"
// but "sho" does not.
bool sameFolded(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii::toLower(x) == ascii::toLower(y);
           });
}

class DescriptionIndexTest : public ::testing::Test {
protected:
    DescriptionIndexTest() {
        // Three uids differ only in ASCII case, two roots share the "/show/a" prefix and "x" has
        // an empty root; the last two uids differ in a byte past ASCII.
        for (const auto& info : {described("Show", "/s"), described("show", "/show/a"), described("SHOW", "/s"),
                                 described("shot", "/show/a"), described("other", "/show/ab"),
                                 described("x", ""), described("\xC3\x89t\xC3\xA9", "/e"),
                                 described("\xC3\xA9t\xC3\xA9", "/e")}) {
            // All uids differ as byte strings, so no entry overwrites another.
            infos[info.uid] = info;
        }
    }

    // What the full scan answers: every uid that compares equal, then the stable precedence sort.
    std::vector<std::string> scanned(const std::string& uid) const {
        std::vector<const TarvoSchemaInfo*> list;
        for (const auto& entry : infos) {
            if (sameFolded(uid, entry.first)) list.push_back(&entry.second);
        }
        // A stable sort leaves entries of equal precedence in iteration order, the reference the
        // index must reproduce.
        std::stable_sort(list.begin(), list.end(),
                         [](const TarvoSchemaInfo* a, const TarvoSchemaInfo* b) { return schemaInfoPrecedes(*a, *b); });
        return uidsOf(list);
    }

    DescriptionIndex::Infos infos;
    DescriptionIndex index;
};

TEST_F(DescriptionIndexTest, UidLookUpAgreesWithComparingEveryUid) {
    // ASCII letters fold; bytes past ASCII are compared as they are.
    for (const std::string uid : {"show", "SHOW", "sHoW", "shot", "SHOT", "other", "x", "X", "", "sho", "shows",
                                  "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9"}) {
        // Generation 1 is passed each time, so every lookup may reuse one built index.
        EXPECT_EQ(uidsOf(index.withUid(infos, 1, uid)), scanned(uid)) << uid;
    }
    // "show" leads because "/show/a" (7 chars) is longer than "/s" (2); "SHOW" precedes "Show"
    // since 'H' sorts before 'h'.
    EXPECT_EQ(uidsOf(index.withUid(infos, 1, "show")), (std::vector<std::string>{"show", "SHOW", "Show"}));
}

TEST_F(DescriptionIndexTest, PrecedenceIsLongerRootThenLongerUidThenUidOrder) {
    // "other" has the longest root; "shot" and "show" tie on root and uid length, then order by
    // uid; the six-byte uids outrank the four-byte ones under "/s"; empty-root "x" is last.
    EXPECT_EQ(uidsOf(index.inPrecedence(infos, 1)),
              (std::vector<std::string>{"other", "shot", "show", "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "SHOW",
                                        "Show", "x"}));
}

TEST_F(DescriptionIndexTest, ANewGenerationSeesChangedDescriptions) {
    EXPECT_EQ(uidsOf(index.withUid(infos, 1, "late")), std::vector<std::string>{});
    infos["late"] = described("late", "/late/root/longest");
    // The same generation promises the same descriptions: the index is kept.
    EXPECT_EQ(uidsOf(index.withUid(infos, 1, "late")), std::vector<std::string>{});
    // A new generation rebuilds, so the added uid is found, case-folded.
    EXPECT_EQ(uidsOf(index.withUid(infos, 2, "LATE")), std::vector<std::string>{"late"});
    EXPECT_EQ(uidsOf(index.inPrecedence(infos, 2)).front(), "late");
    infos.erase("late");
    EXPECT_EQ(uidsOf(index.withUid(infos, 3, "late")), std::vector<std::string>{});
    // The erased entry is gone after the rebuild.
    EXPECT_EQ(index.inPrecedence(infos, 3).size(), infos.size());
}

}  // namespace
}  // namespace tarvo::core

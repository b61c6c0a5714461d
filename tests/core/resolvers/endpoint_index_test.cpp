// Tests EndpointIndex: which segments and schemas can reach a requested endpoint.
#include <gtest/gtest.h>

#include <memory>

#include "resolvers/endpoint_index.h"
#include "resolvers/segment_text.h"
#include "schema/segment_depth_error.h"

namespace tarvo::resolvers {
namespace {

using Names = std::vector<std::string>;

std::shared_ptr<TarvoSegment> segment(const std::string& name, const std::string& endpoint = "") {
    auto made = std::make_shared<TarvoSegment>();
    made->name = name;
    made->endpoint = endpoint;
    return made;
}

// project -> { shots -> shot [endpoint "shot"], kind [option "plate" declares "element.plate"] }
// and a second root, lib [endpoint "asset"].
struct Layout {
    TarvoSchema schema;
    std::shared_ptr<TarvoSegment> project = segment("project");
    std::shared_ptr<TarvoSegment> shots = segment("shots");
    std::shared_ptr<TarvoSegment> shot = segment("shot", "shot");
    std::shared_ptr<TarvoSegment> kind = segment("kind");
    std::shared_ptr<TarvoSegment> lib = segment("lib", "asset");

    Layout() {
        shots->branches[""] = {shot};
        kind->branch_endpoints["plate"] = "element.plate";
        project->branches[""] = {shots, kind};
        schema.root_segments = {project, lib};
    }
};

TEST(EndpointIndexTest, ASubtreeReachesTheEndpointsDeclaredBelowIt) {
    Layout layout;
    const EndpointIndex index(layout.schema);
    EXPECT_TRUE(index.mayReach(*layout.project, Names{"shot"}));
    EXPECT_TRUE(index.mayReach(*layout.shots, Names{"shot"}));
    EXPECT_FALSE(index.mayReach(*layout.kind, Names{"shot"}));
    EXPECT_TRUE(index.mayReach(*layout.kind, Names{"element.plate"}));
    EXPECT_FALSE(index.mayReach(*layout.project, Names{"asset"}));
    EXPECT_TRUE(index.mayReach(*layout.project, Names{"asset", "shot"}));
    EXPECT_FALSE(index.mayReach(*layout.shot, Names{}));
    // A segment the schema does not hold is never ruled out.
    EXPECT_TRUE(index.mayReach(*segment("elsewhere"), Names{"nothing"}));

    EXPECT_TRUE(index.schemaMayReach(Names{"asset"}));
    EXPECT_FALSE(index.schemaMayReach(Names{"render"}));
    EXPECT_FALSE(index.prepopulates());
}

// The index must never rule out a pair that matchesTargetName accepts.
TEST(EndpointIndexTest, ItAgreesWithTheWalksNameMatching) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"shot", "shot"},          {"shots.shot", "shot"},   {"a.b.shot", "shot"},
        {".shot", "shot"},         {"shotx", "shot"},        {"xshot", "shot"},
        {"element.plate", "element.plate"}, {"x.element.plate", "element.plate"},
        {"plate", "element.plate"}, {"a.", ""},              {"shot.", "shot"},
    };
    for (const auto& [requested, declared] : pairs) {
        TarvoSchema schema;
        schema.root_segments = {segment("only", declared)};
        const EndpointIndex index(schema);
        EXPECT_EQ(index.mayReach(*schema.root_segments.front(), Names{requested}),
                  matchesTargetName(requested, declared))
            << requested << " / " << declared;
    }
}

TEST(EndpointIndexTest, UpdateKeysAnywhereMeanPrepopulation) {
    Layout layout;
    layout.shot->format_update_keys = {"shot.code"};
    EXPECT_TRUE(EndpointIndex(layout.schema).prepopulates());
}

// A tree deeper than the index follows is not indexed, so nothing in it is
// ruled out (nor its prepopulation skipped).
TEST(EndpointIndexTest, ATreeTooDeepToIndexRulesNothingOut) {
    TarvoSchema schema;
    auto top = segment("level");
    auto current = top;
    for (int depth = 0; depth < 500; ++depth) {
        auto next = segment("level");
        current->branches[""] = {next};
        current = next;
    }
    current->endpoint = "deep";
    schema.root_segments = {top};
    const EndpointIndex index(schema);
    EXPECT_TRUE(index.mayReach(*top, Names{"deep"}));
    EXPECT_TRUE(index.mayReach(*top, Names{"other"}));
    EXPECT_TRUE(index.schemaMayReach(Names{"other"}));
    EXPECT_TRUE(index.prepopulates());
}

// The index follows a tree down to the depth bound the walks keep, and names
// the first segment it meets past it.
TEST(EndpointIndexTest, ATreeIsIndexedDownToTheDepthBound) {
    for (const std::size_t levels : {core::kMaxSegmentDepth, core::kMaxSegmentDepth + 1}) {
        SCOPED_TRACE(levels);
        TarvoSchema schema;
        auto top = segment("l1");
        auto current = top;
        for (std::size_t level = 2; level <= levels; ++level) {
            auto next = segment("l" + std::to_string(level));
            current->branches[""] = {next};
            current = next;
        }
        current->endpoint = "deep";
        schema.root_segments = {top};
        const EndpointIndex index(schema);
        const bool past = levels > core::kMaxSegmentDepth;
        EXPECT_TRUE(index.mayReach(*top, Names{"deep"}));
        EXPECT_EQ(index.mayReach(*top, Names{"other"}), past);
        EXPECT_EQ(index.prepopulates(), past);
        ASSERT_EQ(index.pastDepthBound() != nullptr, past);
        if (past) {
            EXPECT_EQ(*index.pastDepthBound(), "l257");
        }
    }
}

}  // namespace
}  // namespace tarvo::resolvers

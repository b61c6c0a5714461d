// SegmentReader: segment objects of a schema document into TarvoSegment trees.
// Tested by tests/core/schema/segment_reader_test.cpp.

#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tarvo/json_value.h"

#include "tarvo/schema.h"

// Reads segment objects of a schema document into TarvoSegment trees.
//
// Parse and format entries of a segment are Contexts with these keys:
//   "expressions"  std::vector<std::string>, when the source named expressions
//   "targets"      Context: name to std::string, or to a Context with "group"
//                  (int), optionally "type" (std::string) and "is_array" (true);
//                  only in parse entries whose source has a "targets" object
//   "when"         always present: empty, or (format cases only) a Context with
//                  "keys" (std::vector<std::string>) and optionally "exists" (bool)
//   "parsed"       always present and empty here; the schema builder stores the
//                  compiled TarvoExpressionGraph in it
//
// Nothing here logs or catches: a value that cannot be converted raises
// Json::LogicError, a tree that grows past the bounds below raises
// std::length_error, and no partial tree is returned.
namespace tarvo::core {

namespace entry_key {
inline constexpr char EXPRESSIONS[] = "expressions";
inline constexpr char TARGETS[] = "targets";
inline constexpr char WHEN[] = "when";
inline constexpr char PARSED[] = "parsed";
}  // namespace entry_key

// Template name to the template's members.
using SegmentTemplates = std::map<std::string, std::map<std::string, Json::Value>>;

// Templates let a few lines of a document stand for a tree of any size: a
// template whose segments use the next template twice doubles the tree at every
// step. Real schemas stay far below these bounds; a document past them is
// refused before it can exhaust the stack, memory or time.
//
// Levels of nesting: a document alone cannot pass about fifty (its own nesting
// is bounded when it is read), and every walk over a tree recurses once per
// level, at several kilobytes a level in a sanitizer build.
inline constexpr std::size_t kMaxSegmentDepth = 256;
// Expanded size of the trees of one schema: every segment counts a fixed share
// for its record, the bytes of its own members (children excluded, as they
// count as segments of their own), and its dotted path with a share per level,
// since listing a tree's paths copies every path.
inline constexpr std::size_t kMaxExpandedSize = std::size_t{64} * 1024 * 1024;
inline constexpr std::size_t kSegmentRecordSize = 512;
inline constexpr std::size_t kPathLevelSize = 64;

// Steps of segment paths that the overrides of one schema may list: each
// override lists the whole tree again, so many overrides over a large tree would
// repeat that work without end. Real schemas have a handful of overrides.
inline constexpr std::size_t kMaxOverrideListing = std::size_t{2} * 1000 * 1000;

// What the segment trees of one schema have used of kMaxExpandedSize, and its
// overrides of kMaxOverrideListing, so far. Shared by every tree read for the
// schema (its roots and its overrides), so that many small expansions cannot
// add up past the bound either.
class SegmentBudget {
public:
    // False, with nothing spent, when `size` would pass kMaxExpandedSize.
    bool spend(std::size_t size);
    // False, with nothing spent, when `steps` would pass kMaxOverrideListing.
    bool spendListing(std::size_t steps);

private:
    std::size_t spent_ = 0;
    std::size_t listed_ = 0;
};

// One segment and everything below it. A template that reappears inside its
// own nested segments raises Json::LogicError naming the template; a tree past
// the bounds above raises std::length_error naming the segment and template.
std::shared_ptr<TarvoSegment> parseSegmentFromJson(const std::string& name,
                                                   const Json::Value& object,
                                                   const SegmentTemplates& templates);
std::shared_ptr<TarvoSegment> parseSegmentFromJson(const std::string& name,
                                                   const Json::Value& object,
                                                   const SegmentTemplates& templates,
                                                   SegmentBudget& budget);

// The segments of a "paths" object in ascending name order; a non-object gives none.
std::vector<std::shared_ptr<TarvoSegment>> parseRootSegments(const Json::Value& paths,
                                                             const SegmentTemplates& templates);
std::vector<std::shared_ptr<TarvoSegment>> parseRootSegments(const Json::Value& paths,
                                                             const SegmentTemplates& templates,
                                                             SegmentBudget& budget);

// Endpoint name to the dotted segment paths that reach it, depth first. This and
// applyCascadeUpdates raise SegmentDepthError (segment_depth_error.h) for a tree
// deeper than kMaxSegmentDepth, counted from the given segments.
std::map<std::string, std::vector<std::string>> extractEndpoints(
    const std::vector<std::shared_ptr<TarvoSegment>>& segments, const std::string& prefix);

// Links every segment below `parent` (branches, then partitions) to its parent.
// A null parent leaves the given segments' own links as they are.
void applyCascadeUpdates(std::vector<std::shared_ptr<TarvoSegment>>& segments,
                         const std::shared_ptr<TarvoSegment>& parent);

}  // namespace tarvo::core

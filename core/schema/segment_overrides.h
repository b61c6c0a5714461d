// applySegmentOverrides: a schema document's overrides applied to its segment tree.
// Tested by tests/core/schema/file_schema_loader_test.cpp (BuildTest).

#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvo/json_value.h"

#include "schema/segment_reader.h"
#include "tarvo/schema.h"

namespace tarvo::core {

// One step of a segment's position: its name and the branch key the path takes below it.
struct SegmentPathPart {
    std::string name;
    std::string value;
};

// A segment of the tree with its dotted path (names only) and its position.
struct SegmentPathEntry {
    std::shared_ptr<TarvoSegment> segment;
    std::string path;
    std::vector<SegmentPathPart> parts;
};

// One dot-separated piece of an override pattern key: a name, name=value, "*" or "**".
struct OverridePatternPart {
    std::string name;
    std::optional<std::string> value;
    bool matchOne = false;
    bool matchAny = false;
};

// Lists a tree in depth-first pre-order: branches by key, then partitions.
// Raises SegmentDepthError for a tree deeper than kMaxSegmentDepth.
void collectSegmentPaths(const std::vector<std::shared_ptr<TarvoSegment>>& segments,
                         const std::vector<SegmentPathPart>& prefix,
                         std::vector<SegmentPathEntry>& entries);

bool matchOverridePattern(const std::vector<OverridePatternPart>& pattern,
                          const std::vector<SegmentPathPart>& parts, std::size_t patternIndex,
                          std::size_t partIndex);

// Applies the document's "overrides" object to the tree in place, member by member.
// The segments the overrides read are spent from the schema's budget.
void applySegmentOverrides(std::vector<std::shared_ptr<TarvoSegment>>& roots,
                           const Json::Value& overrides, const SegmentTemplates& templates,
                           SegmentBudget& budget);

}  // namespace tarvo::core

// SegmentReader: segment objects of a schema document into TarvoSegment trees.
// Tested by tests/core/schema/segment_reader_test.cpp.

#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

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
// Json::LogicError and no partial tree is returned.
namespace tarvo::core {

namespace entry_key {
inline constexpr char EXPRESSIONS[] = "expressions";
inline constexpr char TARGETS[] = "targets";
inline constexpr char WHEN[] = "when";
inline constexpr char PARSED[] = "parsed";
}  // namespace entry_key

// Template name to the template's members.
using SegmentTemplates = std::map<std::string, std::map<std::string, Json::Value>>;

// One segment and everything below it. A template that reappears inside its
// own nested segments raises Json::LogicError naming the template.
std::shared_ptr<TarvoSegment> parseSegmentFromJson(const std::string& name,
                                                   const Json::Value& object,
                                                   const SegmentTemplates& templates);

// The segments of a "paths" object in ascending name order; a non-object gives none.
std::vector<std::shared_ptr<TarvoSegment>> parseRootSegments(const Json::Value& paths,
                                                             const SegmentTemplates& templates);

// Endpoint name to the dotted segment paths that reach it, depth first.
std::map<std::string, std::vector<std::string>> extractEndpoints(
    const std::vector<std::shared_ptr<TarvoSegment>>& segments, const std::string& prefix);

// Links every segment below `parent` (branches, then partitions) to its parent.
// A null parent leaves the given segments' own links as they are.
void applyCascadeUpdates(std::vector<std::shared_ptr<TarvoSegment>>& segments,
                         const std::shared_ptr<TarvoSegment>& parent);

}  // namespace tarvo::core

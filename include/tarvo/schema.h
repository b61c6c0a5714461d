// The records of a schema: description, configuration, segments and the built schema.
// Tested by tests/core/records_test.cpp and tests/core/schema/.

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/segment_children.h"
#include "tarvo/types.h"

namespace tarvo {

// Description of one discovered schema file.
struct TARVO_API TarvoSchemaInfo {
    std::optional<std::string> path;
    std::string uid;
    std::string root_path;
    std::string path_pattern;
    std::vector<Context> context_filters;
    std::string segmenter_uid;
    std::vector<std::string> functor_uids;
    VariableMap functor_aliases;
    std::map<std::string, std::vector<std::string>> endpoints;
    std::optional<std::string> extends;
};

// Where one regular-expression group of a segment goes in the context.
struct TARVO_API Target {
    std::optional<std::variant<int, std::string>> group;
    std::optional<std::string> variable;
    std::string type = "string";
    bool is_array = false;
};

// One node of a schema's segment tree; children are owned, the parent is not.
// A copy shares the children. Freeing a segment frees the descendants it alone
// owns one at a time instead of each freeing its own (see SegmentChildren): a
// tree built in code or from Python may be far deeper than the stack could
// unwind. The record declares no special member, so it is an aggregate in
// every standard: `TarvoSegment{"name", pattern}`, and designated initialisers
// in C++20.
struct TARVO_API TarvoSegment {
    std::string name;
    std::optional<std::string> pattern;
    SegmentFlags flags = SegmentFlags::NONE;
    std::vector<Context> parse;
    std::vector<Context> format;
    std::vector<std::string> format_update_keys;
    Context placeholders;
    std::map<std::string, Target> targets;
    std::weak_ptr<TarvoSegment> parent;
    std::string template_name;
    std::map<std::string, SegmentChildren> branches;
    std::string endpoint;
    std::optional<std::string> partition_segmenter;
    SegmentChildren partitions;
    bool ordered_partitions = false;
    VariableMap branch_endpoints;
};

// Configuration shared across a schema's segments and functors.
struct TARVO_API TarvoConfig {
    Context global_variables;
    Context functor_variables;
    Context placeholder_variables;
    bool case_sensitive = false;
};

// A built schema.
struct TARVO_API TarvoSchema {
    TarvoSchemaInfo info;
    std::vector<std::shared_ptr<TarvoSegment>> root_segments;
    TarvoConfig config;
    std::map<std::string, Context> templates;
};

}  // namespace tarvo

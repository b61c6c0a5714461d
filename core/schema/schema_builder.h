// buildSchemaFromDocument: a merged schema document into a built schema.
// Tested by tests/core/schema/file_schema_loader_test.cpp (BuildTest).

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tarvo/json_value.h"

#include "schema/segment_reader.h"
#include "tarvo/iexpression_parser.h"
#include "tarvo/registry.h"
#include "tarvo/schema.h"

namespace tarvo::core {

// Builds a schema from a document already merged with its parent's: templates,
// segment tree with overrides and parent links, compiled expressions,
// configuration and description with its endpoints.
TarvoSchema buildSchemaFromDocument(const Json::Value& doc, const std::string& path, Registry& registry);

// The templates of a document, member by member, as the segment reader takes them.
SegmentTemplates collectTemplates(const Json::Value& doc);

// Compiles every parse and format entry whose expressions call a functor, storing
// the graph under "parsed"; partitions are left uncompiled. Raises
// SegmentDepthError for a tree deeper than kMaxSegmentDepth.
void compileSegmentExpressions(IExpressionParser& parser,
                               const std::vector<std::shared_ptr<TarvoSegment>>& segments);

}  // namespace tarvo::core

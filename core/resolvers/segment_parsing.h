// One text against one schema segment: resolveSegmentParse and the parse entries'
// evaluateParseExpressions. Tested by tests/core/resolvers/segment_parsing_test.cpp.
#pragma once

#include <string>

#include "resolvers/resolver_engine.h"

namespace tarvo::resolvers {

// The result of matching one text against one schema segment.
struct SegmentParseResult {
    ResolverStatus status = ResolverStatus::NONE;
    std::string message;
    Context context;
};

// The segment's pattern, targets, parse entries and partitions applied to the
// text; the path and the context reach only the parse entries' functors.
SegmentParseResult resolveSegmentParse(GenericResolver::Impl& engine, const TarvoSegment& segment,
                                       const std::string& text, const std::string& path,
                                       const Context& context, const SchemaPtr& schema);

// What resolveSegmentParse does, with the values stored into `values` (which may
// hold a partial set when it fails) and the reason for a failure written to
// `reason` only when one is wanted: a walk that tries many candidates per text
// reads neither a message nor a result record.
bool parseSegment(GenericResolver::Impl& engine, const TarvoSegment& segment,
                  const std::string& text, const std::string& path, const Context& context,
                  const SchemaPtr& schema, Context& values, std::string* reason);

// Whether parseSegment stores nothing but the segment's own targets, none of
// them inside another's value: no parse entries read the context, no
// partitions store, and nothing is stored unless the text matches. The values
// of such a segment may be stored into the very context it is given.
bool storesTargetsOnly(const TarvoSegment& segment);

// The first of the segment's parse entries that yields a result; `match` is the
// segment pattern's match over the text, null when there is none.
ParseResult evaluateParseExpressions(GenericResolver::Impl& engine, const TarvoSegment& segment,
                                     const std::string& text, const std::string& path,
                                     const Context& context, const SchemaPtr& schema,
                                     const core::RegexMatch* match);

}  // namespace tarvo::resolvers

// The context-to-location walk: pathFromContext and the walk it runs for each
// candidate schema. Tested by tests/core/resolvers/path_from_context_test.cpp and
// tests/core/resolvers/format_walk_test.cpp.
#pragma once

#include <optional>
#include <string>

#include "resolvers/resolver_engine.h"
#include "resolvers/walk_mode.h"

namespace tarvo::resolvers {

// With includeChildren, a match that contains a deeper match of the same
// endpoint gives way to it; otherwise the shallower match is kept.
TarvoPathResolve pathFromContext(GenericResolver::Impl& engine, const Context& context,
                                 const OptionalList& endpointFilter,
                                 const OptionalList& schemaFilter, bool includeChildren);

// One walk of the schema's segment tree from the schema's root, as
// pathFromContext starts it after prepopulation.
TarvoPathResolve formatFromRoot(GenericResolver::Impl& engine, const SchemaPtr& schema,
                                const Context& context, const OptionalList& endpointFilter,
                                WalkMode mode);

// Keys that segments format from but that the context lacks, parsed back from
// the values the segments' `format_update_keys` name. Raises core::SegmentDepthError
// for a tree deeper than core::kMaxSegmentDepth.
void prepopulateContext(GenericResolver::Impl& engine, const SegmentList& segments,
                        Context& context, const SchemaPtr& schema);

// The child lies strictly below the parent, after lexical normalisation.
bool isSubPath(const std::optional<std::string>& parent, const std::optional<std::string>& child);

}  // namespace tarvo::resolvers

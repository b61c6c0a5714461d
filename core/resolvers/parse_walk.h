// The location-to-context walk: contextFromPath and the walk it runs for each
// candidate schema. Tested by tests/core/resolvers/context_from_path_test.cpp.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "resolvers/resolver_engine.h"
#include "resolvers/walk_mode.h"

namespace tarvo::resolvers {

TarvoContextResolve contextFromPath(GenericResolver::Impl& engine, const std::string& path,
                                    const OptionalList& endpointFilter,
                                    const OptionalList& schemaFilter);

// One walk of the schema's segment tree over the location's segments, from the
// schema's root as contextFromPath starts it; the values of committed segments
// are merged into `context`. A walk that would go past core::kMaxSegmentDepth
// levels fails with ResolverStatus::ERROR and logs why.
TarvoContextResolve parseFromRoot(GenericResolver::Impl& engine, const SchemaPtr& schema,
                                  const std::vector<std::string>& segments, Context& context,
                                  WalkMode mode);

// The segments a segment limit keeps: an int takes that many from the front
// (from the back when negative), a pair is a slice with Python's bounds.
std::vector<std::string> applySegmentLimit(const std::vector<std::string>& segments,
                                           const std::variant<int, std::pair<int, int>>& limit);

}  // namespace tarvo::resolvers

// The text one segment gives in the format walk: formatSegmentText, and the
// endpoint name rules matchesTargetName and requestedMatch. Tested by tests/core/resolvers/segment_text_test.cpp.
#pragma once

#include <optional>
#include <string>

#include "resolvers/resolver_engine.h"

namespace tarvo::resolvers {

// The text of one segment, and the option value that gave it.
struct SegmentText {
    FormatResult result;
    std::optional<std::string> option;
};

// The segment's own format, then its option values, then its partitions. A
// deprecated partition takes part only when `includeDeprecated` holds.
SegmentText formatSegmentText(GenericResolver::Impl& engine, const TarvoSegment& segment,
                              const Context& context, const std::string& parent,
                              const SchemaPtr& schema, const OptionalList& endpointFilter,
                              bool includeDeprecated);

// A requested endpoint name against a declared one: equal, or the declared name
// (without ".") ends the requested one after a ".".
bool matchesTargetName(const std::string& requested, const std::string& declared);

// The first requested name that names the declared endpoint; null without a
// filter or when none does.
const std::string* requestedMatch(const OptionalList& endpointFilter, const std::string& declared);

}  // namespace tarvo::resolvers

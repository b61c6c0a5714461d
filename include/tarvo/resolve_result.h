// The result records of the resolver: a match, the context and location answers.
// Tested by tests/core/records_test.cpp and the resolver tests.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/types.h"

namespace tarvo {

// One candidate match of a parse or a format.
struct TARVO_API TarvoResolveMatch {
    ResolverStatus status = ResolverStatus::NONE;
    std::optional<std::string> source_path;
    std::optional<std::string> resolved_path;
    std::optional<std::string> unresolved_path;
    Context context;
    std::optional<std::string> schema_uid;
    std::optional<std::string> schema_endpoint;
    std::optional<std::string> schema_endpoint_path;
    bool used_deprecated_traversal = false;
};

// Result of contextFromPath, the parse direction: the match fields, then every match.
struct TARVO_API TarvoContextResolve {
    ResolverStatus status = ResolverStatus::NONE;
    std::optional<std::string> source_path;
    std::optional<std::string> resolved_path;
    std::optional<std::string> unresolved_path;
    Context context;
    std::optional<std::string> schema_uid;
    std::optional<std::string> schema_endpoint;
    std::optional<std::string> schema_endpoint_path;
    bool used_deprecated_traversal = false;
    std::vector<TarvoResolveMatch> matches;
};

// Result of pathFromContext, the format direction.
struct TARVO_API TarvoPathResolve {
    ResolverStatus status = ResolverStatus::NONE;
    std::optional<std::string> resolved_path;
    Context context;
    std::vector<std::string> missing_context;
    std::optional<std::string> schema_uid;
    std::optional<std::string> schema_endpoint;
    std::optional<std::string> schema_endpoint_path;
    bool used_deprecated_traversal = false;
    std::optional<std::string> furthest_segment;
    std::vector<TarvoResolveMatch> matches;
};

// The fields a match shares with a whole result (source and unresolved path stay unset).
template <typename Result>
TarvoResolveMatch matchFields(const Result& result) {
    TarvoResolveMatch match;
    match.status = result.status;
    match.resolved_path = result.resolved_path;
    match.context = result.context;
    match.schema_uid = result.schema_uid;
    match.schema_endpoint = result.schema_endpoint;
    match.schema_endpoint_path = result.schema_endpoint_path;
    match.used_deprecated_traversal = result.used_deprecated_traversal;
    return match;
}

}  // namespace tarvo

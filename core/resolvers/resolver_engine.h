// The resolver's engine: the state every walk shares (registry, loader, options,
// caches) and schema selection. Tested through the walks' tests in tests/core/resolvers/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "regex_engine.h"
#include "resolvers/endpoint_index.h"
#include "resolvers/graph_index.h"
#include "resolvers/segment_format_plan.h"
#include "tarvo/expression.h"
#include "tarvo/functor_types.h"
#include "tarvo/logging.h"
#include "tarvo/resolve_result.h"
#include "tarvo/registry.h"
#include "tarvo/resolvers/generic_resolver.h"
#include "tarvo/schema/file_schema_loader.h"

namespace tarvo::resolvers {

using SegmentList = std::vector<std::shared_ptr<TarvoSegment>>;
using SchemaPtr = std::shared_ptr<TarvoSchema>;
using OptionalList = std::optional<std::vector<std::string>>;

// The logger "tarvo.generic_resolver", for the lines that name an operation and
// the faults it meets; looked up at each call, like "tarvo.resolver".
std::shared_ptr<spdlog::logger> operationLog();

// Owns what outlives one operation; the walks (parse_walk.h, format_walk.h,
// template_operations.h) keep their own state and mode in walk objects and reach
// this only through the members below.
class GenericResolver::Impl {
public:
    Impl(core::Registry& registry, const TarvoParseOptions& options, const std::string& configId,
         const std::string& defaultSchema);

    // Runs schema discovery once; a discovery that throws is tried again next time.
    void ensureInitialized();
    // The loader's own descriptions, not copies: valid for the rest of the operation.
    std::vector<std::reference_wrapper<const TarvoSchemaInfo>> getMatchingSchemas(
        const OptionalList& schemaFilter, const std::optional<std::string>& location);
    // The operation's own filter when given (an empty list included), else the default.
    const OptionalList& chooseSchemaFilter(const OptionalList& given) const;
    // The compiled graph of an expression list under the schema's functor aliases.
    const TarvoExpressionGraph& compiledGraph(const std::vector<std::string>& expressions,
                                              const TarvoSchema& schema);
    std::size_t compiledGraphCount() const { return graphCache_.size(); }

    // The logger "tarvo.resolver", looked up anew when an operation starts and
    // then kept for every line the operation writes.
    void lookUpResolverLog();
    spdlog::logger& resolverLog();

    core::Registry& registry() { return registry_; }
    core::FileSchemaLoader& loader() { return loader_; }
    const TarvoParseOptions& options() const { return options_; }
    // Segment, partition and template patterns, compiled once per text and flags.
    core::RegexEngine& patterns() { return patterns_; }
    // The endpoints a built schema's segments reach, indexed on first use and
    // anew after an edit of a built schema. Shared, so an index rebuilt while a
    // walk reads the old one leaves it alive until the walk lets it go.
    std::shared_ptr<const EndpointIndex> endpointIndex(const SchemaPtr& schema);
    // The format plan of one of the schema's own segments, kept while the schema
    // lives and rebuilt when the segment's format cases or the schema's functor
    // aliases change; null for a segment the schema does not hold. Shared, so a
    // functor that edits the schema cannot free the plan its caller is reading.
    std::shared_ptr<const SegmentFormatPlan> segmentFormatPlan(const TarvoSegment& segment,
                                                               const SchemaPtr& schema);
    // Schema and template pairs whose fault was told already.
    std::set<std::string>& reportedTemplateFaults() { return reportedTemplateFaults_; }

private:
    core::Registry& registry_;
    core::FileSchemaLoader loader_;
    TarvoParseOptions options_;
    OptionalList defaultSchemaFilter_;
    bool initialized_ = false;
    std::unordered_map<std::string, TarvoExpressionGraph> graphCache_;
    GraphIndex graphIndex_;
    core::RegexEngine patterns_;
    std::shared_ptr<spdlog::logger> resolverLog_;
    std::set<std::string> reportedTemplateFaults_;

    // Keyed by the built schema; the weak owner tells a rebuilt schema at a
    // reused address from the one indexed, the edit count an index built before
    // the schema's tree was edited in place.
    struct IndexedSchema {
        std::weak_ptr<TarvoSchema> schema;
        std::shared_ptr<const EndpointIndex> index;
        std::uint64_t indexedAtEdit = 0;
        VariableMap planAliases;
        std::unordered_map<const TarvoSegment*, std::shared_ptr<const SegmentFormatPlan>> formatPlans;
    };
    IndexedSchema& indexedSchema(const SchemaPtr& schema);
    std::unordered_map<const TarvoSchema*, IndexedSchema> endpointIndexes_;
    std::size_t sweepIndexesAt_ = 16;
};

}  // namespace tarvo::resolvers

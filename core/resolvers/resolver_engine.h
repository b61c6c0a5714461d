#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "regex_engine.h"
#include "tarvo/expression.h"
#include "tarvo/functor_types.h"
#include "tarvo/logging.h"
#include "tarvo/resolve_result.h"
#include "tarvo/registry.h"
#include "tarvo/resolvers/generic_resolver.h"
#include "tarvo/schema/file_schema_loader.h"

namespace tarvo::resolvers {

// The result of matching one text against one schema segment.
struct SegmentParseResult {
    ResolverStatus status = ResolverStatus::NONE;
    std::string message;
    Context context;
};

using SegmentList = std::vector<std::shared_ptr<TarvoSegment>>;
using SchemaPtr = std::shared_ptr<TarvoSchema>;
using OptionalList = std::optional<std::vector<std::string>>;

// The resolver's engine: owns the loader, the options, the default schema
// filter and the caches; every operation of GenericResolver runs here.
class GenericResolver::Impl {
public:
    Impl(core::Registry& registry, const TarvoParseOptions& options, const std::string& configId,
         const std::string& schema);

    // Setup and schema selection.
    void ensureInitialized();
    // The loader's own descriptions, not copies: valid for the rest of the operation.
    std::vector<std::reference_wrapper<const TarvoSchemaInfo>> getMatchingSchemas(
        const OptionalList& schemaFilter, const std::optional<std::string>& location);
    // The operation's own filter when given (an empty list included), else the default.
    const OptionalList& chooseSchemaFilter(const OptionalList& given) const;
    // The compiled graph of an expression list under the schema's functor aliases.
    const TarvoExpressionGraph& compiledGraph(const std::vector<std::string>& expressions,
                                              const TarvoSchema& schema);

    // Location to context.
    TarvoContextResolve contextFromPath(const std::string& path, const OptionalList& endpoint,
                                        const OptionalList& schema);
    TarvoContextResolve resolvePathRecursive(const std::vector<std::string>& segments,
                                             std::uint64_t index, const SegmentList& candidates,
                                             const std::string& location, Context& context,
                                             const SchemaPtr& schema, const std::string& endpoint,
                                             const std::string& endpointPath,
                                             bool usedDeprecated);
    SegmentParseResult resolveSegmentParse(const TarvoSegment& segment, const std::string& text,
                                           const std::string& path, const Context& context,
                                           const SchemaPtr& schema);
    ParseResult evaluateParseExpressions(const TarvoSegment& segment, const std::string& text,
                                         const std::string& path, const Context& context,
                                         const SchemaPtr& schema, const core::RegexMatch* match);
    // The segments a segment limit keeps: an int takes that many from the front
    // (from the back when negative), a pair is a slice with Python's bounds.
    static std::vector<std::string> applySegmentLimit(
        const std::vector<std::string>& segments,
        const std::variant<int, std::pair<int, int>>& limit);
    // The logger of the matching walk, looked up once per operation.
    std::shared_ptr<spdlog::logger> walkLog;
    // The walk's segmenters by name, looked up once per operation instead of
    // once per level.
    ISegmenter* walkSegmenter(const std::string& name);
    std::map<std::string, std::shared_ptr<ISegmenter>> walkSegmenters;

    // Context to location.
    TarvoPathResolve pathFromContext(const Context& context, const OptionalList& endpoint,
                                     const OptionalList& schema, bool includeChildren);
    void prepopulateContext(const SegmentList& segments, Context& context, const SchemaPtr& schema);
    TarvoPathResolve writePathRecursive(const SegmentList& segments, const std::string& parent,
                                        const Context& context, const SchemaPtr& schema,
                                        const OptionalList& endpoints, int depth,
                                        const std::string& prefix, bool usedDeprecated);
    FormatResult evaluateFormatExpressions(const TarvoSegment& segment, const Context& context,
                                           const std::string& parent, const SchemaPtr& schema);
    // The text of one segment for path writing, and the option value that gave it.
    struct SegmentText {
        FormatResult result;
        std::optional<std::string> option;
    };
    SegmentText writeSegmentText(const TarvoSegment& segment, const Context& context,
                                 const std::string& parent, const SchemaPtr& schema,
                                 const OptionalList& endpoints);
    // A requested endpoint name against a declared one: equal, or the declared name
    // (without ".") ends the requested one after a ".".
    static bool matchesTargetName(const std::string& requested, const std::string& declared);
    // The child lies strictly below the parent, after lexical normalisation.
    static bool isSubPath(const std::optional<std::string>& parent,
                          const std::optional<std::string>& child);
    // The logger "tarvo.resolver" of the writing side, looked up once per operation.
    spdlog::logger& writeLog();
    std::shared_ptr<spdlog::logger> writeLogger;

    // Template operations.
    std::vector<std::string> availableTemplates(const OptionalList& schema);
    Context parseTemplateValue(const std::string& value, const std::string& templateName,
                               const std::optional<Context>& context, const OptionalList& schema);
    std::string formatTemplateValue(const Context& context, const std::string& templateName,
                                    const OptionalList& schema);
    std::optional<std::string> schemaFromPath(const std::string& path);
    // One candidate's answer through a template; throws what a broken template raises.
    std::optional<Context> readThroughTemplate(const std::string& value, const std::string& templateName,
                                               const std::optional<Context>& context, const SchemaPtr& schema);
    std::optional<std::string> writeThroughTemplate(const std::any& format, const Context& context,
                                                    const std::map<std::string, std::string>& flat,
                                                    const SchemaPtr& schema);
    void reportTemplateFault(const std::string& uid, const std::string& templateName,
                             const std::exception& error);
    // Schema and template pairs whose fault was told already.
    std::set<std::string> reportedTemplateFaults;
    void flattenContext(const Context& context, const std::string& prefix,
                        std::map<std::string, std::string>& out);

    core::Registry& registry;
    core::FileSchemaLoader loader;
    TarvoParseOptions options;
    OptionalList defaultSchemaFilter;
    bool initialized = false;
    // Set only while a driver runs its deprecated-preferring walk.
    bool deprecatedTraversal = false;
    std::unordered_map<std::string, TarvoExpressionGraph> graphCache;
    // Segment, partition and template patterns, compiled once per text and flags.
    core::RegexEngine patterns;
};

}  // namespace tarvo::resolvers

// The resolver engine's shared state: construction, schema selection and the
// expression-graph cache. Tested through the walks' tests in tests/core/resolvers/.
#include "resolvers/resolver_engine.h"

#include "tarvo/expressions/expression_parser.h"
#include "tarvo/schema_edits.h"

namespace tarvo::resolvers {
namespace {

void appendField(std::string& key, const std::string& text) {
    key += std::to_string(text.size());
    key += ':';
    key += text;
}

// Every text is written with its length in front, and the count of expressions
// precedes the aliases, so an expression can never read as an alias, nor two
// lists as one.
std::string graphCacheKey(const std::vector<std::string>& expressions, const VariableMap& aliases) {
    std::size_t size = 24;
    for (const std::string& expression : expressions) size += expression.size() + 24;
    for (const auto& [alias, uid] : aliases) size += alias.size() + uid.size() + 48;
    std::string key;
    key.reserve(size);
    key += std::to_string(expressions.size());
    key += '#';
    for (const std::string& expression : expressions) appendField(key, expression);
    for (const auto& [alias, uid] : aliases) {
        appendField(key, alias);
        appendField(key, uid);
    }
    return key;
}

OptionalList filterFromSchemaText(const std::string& uid) {
    if (uid.empty()) return std::nullopt;
    return std::vector<std::string>{uid};
}

}  // namespace

GenericResolver::Impl::Impl(core::Registry& registry, const TarvoParseOptions& options,
                            const std::string& /*configId*/, const std::string& defaultSchema)
    : registry_(registry),
      loader_(registry),
      options_(options),
      defaultSchemaFilter_(filterFromSchemaText(defaultSchema)) {
    graphCache_.max_load_factor(1.0f);
}

void GenericResolver::Impl::ensureInitialized() {
    if (initialized_) return;
    loader_.preload();
    initialized_ = true;
}

std::vector<std::reference_wrapper<const TarvoSchemaInfo>> GenericResolver::Impl::getMatchingSchemas(
    const OptionalList& schemaFilter, const std::optional<std::string>& location) {
    ensureInitialized();
    if (!schemaFilter || schemaFilter->empty()) {
        return loader_.matchDescriptions(std::nullopt, location, std::nullopt);
    }
    std::vector<std::reference_wrapper<const TarvoSchemaInfo>> matches;
    for (const std::string& pattern : *schemaFilter) {
        const auto found = loader_.matchDescriptions(pattern, location, std::nullopt);
        matches.insert(matches.end(), found.begin(), found.end());
    }
    return matches;
}

const OptionalList& GenericResolver::Impl::chooseSchemaFilter(const OptionalList& given) const {
    return given ? given : defaultSchemaFilter_;
}

const TarvoExpressionGraph& GenericResolver::Impl::compiledGraph(
    const std::vector<std::string>& expressions, const TarvoSchema& schema) {
    const VariableMap& aliases = schema.info.functor_aliases;
    if (const TarvoExpressionGraph* known = graphIndex_.find(expressions, aliases)) return *known;
    std::string key = graphCacheKey(expressions, aliases);
    auto found = graphCache_.find(key);
    if (found == graphCache_.end()) {
        core::ExpressionParser parser(registry_, aliases);
        found = graphCache_.emplace(std::move(key), parser.parseExpressions(expressions)).first;
    }
    graphIndex_.remember(expressions, aliases, found->second);
    return found->second;
}

GenericResolver::Impl::IndexedSchema& GenericResolver::Impl::indexedSchema(const SchemaPtr& schema) {
    auto found = endpointIndexes_.find(schema.get());
    // The same owner, not only the same address; the weak reference keeps the
    // owner's record, so no later schema can share it.
    if (found != endpointIndexes_.end() && !found->second.schema.owner_before(schema) &&
        !schema.owner_before(found->second.schema)) {
        IndexedSchema& entry = found->second;
        // Format plans check their own segment at each use; only the index
        // answers for the whole tree.
        if (entry.indexedAtEdit != SchemaEdits::count()) {
            entry.indexedAtEdit = SchemaEdits::count();
            entry.index = std::make_shared<const EndpointIndex>(*schema);
        }
        return entry;
    }
    // Schemas rebuilt elsewhere leave their entries behind: drop them as the map grows.
    if (found == endpointIndexes_.end() && endpointIndexes_.size() >= sweepIndexesAt_) {
        for (auto entry = endpointIndexes_.begin(); entry != endpointIndexes_.end();) {
            entry = entry->second.schema.expired() ? endpointIndexes_.erase(entry) : std::next(entry);
        }
        sweepIndexesAt_ = 2 * endpointIndexes_.size() + 16;
    }
    IndexedSchema& entry = endpointIndexes_[schema.get()];
    entry.schema = schema;
    entry.indexedAtEdit = SchemaEdits::count();
    entry.index = std::make_shared<const EndpointIndex>(*schema);
    entry.planAliases.clear();
    entry.formatPlans.clear();
    return entry;
}

std::shared_ptr<const EndpointIndex> GenericResolver::Impl::endpointIndex(const SchemaPtr& schema) {
    return indexedSchema(schema).index;
}

std::shared_ptr<const SegmentFormatPlan> GenericResolver::Impl::segmentFormatPlan(const TarvoSegment& segment,
                                                                                 const SchemaPtr& schema) {
    IndexedSchema& entry = indexedSchema(schema);
    if (entry.planAliases != schema->info.functor_aliases) {
        entry.formatPlans.clear();
        entry.planAliases = schema->info.functor_aliases;
    }
    // A plan is checked against the segment's texts whatever segment sits at the
    // address; only the schema's own segments get one kept.
    auto found = entry.formatPlans.find(&segment);
    if (found != entry.formatPlans.end() && found->second->builtFrom(segment)) return found->second;
    if (found != entry.formatPlans.end()) entry.formatPlans.erase(found);
    if (!entry.index->holds(segment)) return nullptr;
    auto plan = std::make_shared<const SegmentFormatPlan>(*this, segment, *schema);
    entry.formatPlans.emplace(&segment, plan);
    return plan;
}

std::shared_ptr<spdlog::logger> operationLog() {
    // Built once: the name is too long to be held without allocating.
    static const std::string name = "tarvo.generic_resolver";
    return core::getLogger(name);
}

void GenericResolver::Impl::lookUpResolverLog() { resolverLog_ = core::getLogger("tarvo.resolver"); }

spdlog::logger& GenericResolver::Impl::resolverLog() {
    if (!resolverLog_) lookUpResolverLog();
    return *resolverLog_;
}

}  // namespace tarvo::resolvers

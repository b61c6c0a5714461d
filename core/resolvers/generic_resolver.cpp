// GenericResolver: each operation handed to its walk over the resolver's engine.
// Tested by tests/core/resolvers/context_from_path_test.cpp, path_from_context_test.cpp
// and template_operations_test.cpp.
#include "tarvo/resolvers/generic_resolver.h"

#include "resolvers/format_walk.h"
#include "resolvers/parse_walk.h"
#include "resolvers/resolver_engine.h"
#include "resolvers/template_operations.h"

namespace tarvo::resolvers {

// The engine is built once per resolver from the registry instance for configId, together with the
// options, configId and schema, and every operation below runs against it. A moved-from resolver
// holds a null engine, so no operation may be called on it.
GenericResolver::GenericResolver(const TarvoParseOptions& options, std::string schema,
                                 std::string configId)
    : impl_(std::make_unique<Impl>(core::Registry::instance(configId), options, configId, schema)) {}

// The destructor and moves are defaulted here rather than in the header because the owning pointer
// needs Impl to be a complete type to destroy it.
GenericResolver::~GenericResolver() = default;
GenericResolver::GenericResolver(GenericResolver&& other) noexcept = default;
GenericResolver& GenericResolver::operator=(GenericResolver&& other) noexcept = default;

TarvoContextResolve GenericResolver::contextFromPath(const std::string& path,
                                                     const OptionalList& endpointFilter,
                                                     const OptionalList& schemaFilter) {
    return resolvers::contextFromPath(*impl_, path, endpointFilter, schemaFilter);
}

TarvoPathResolve GenericResolver::pathFromContext(const Context& context,
                                                  const OptionalList& endpointFilter,
                                                  const OptionalList& schemaFilter) {
    // This overload passes false for includeChildren, so when one match contains a deeper match of
    // the same endpoint, the shallower match is kept.
    return resolvers::pathFromContext(*impl_, context, endpointFilter, schemaFilter, false);
}

TarvoPathResolve GenericResolver::pathFromContext(const Context& context,
                                                  const OptionalList& endpointFilter,
                                                  const OptionalList& schemaFilter,
                                                  bool include_children) {
    // With include_children true, a deeper match of the same endpoint replaces the shallower match
    // that contains it.
    return resolvers::pathFromContext(*impl_, context, endpointFilter, schemaFilter, include_children);
}

std::vector<std::string> GenericResolver::availableTemplates(const OptionalList& schemaFilter) {
    return resolvers::availableTemplates(*impl_, schemaFilter);
}

// The optional context is handed on unchanged, so the template walk decides what an absent context
// means.
Context GenericResolver::parseTemplateValue(const std::string& value,
                                            const std::string& template_name,
                                            const std::optional<Context>& context,
                                            const OptionalList& schemaFilter) {
    return resolvers::parseTemplateValue(*impl_, value, template_name, context, schemaFilter);
}

std::string GenericResolver::formatTemplateValue(const Context& context,
                                                 const std::string& template_name,
                                                 const OptionalList& schemaFilter) {
    return resolvers::formatTemplateValue(*impl_, context, template_name, schemaFilter);
}

// Like every other operation here, this lookup uses the engine built in the constructor, so it
// sees only the schema and config chosen there.
std::optional<std::string> GenericResolver::schemaFromPath(const std::string& path) {
    return resolvers::schemaFromPath(*impl_, path);
}

}  // namespace tarvo::resolvers

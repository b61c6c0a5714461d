#include "tarvo/resolvers/generic_resolver.h"

#include "resolvers/resolver_engine.h"

namespace tarvo::resolvers {

GenericResolver::GenericResolver(const TarvoParseOptions& options, std::string schema,
                                 std::string configId)
    : impl_(std::make_unique<Impl>(core::Registry::instance(configId), options, configId, schema)) {}

GenericResolver::~GenericResolver() = default;
GenericResolver::GenericResolver(GenericResolver&& other) noexcept = default;
GenericResolver& GenericResolver::operator=(GenericResolver&& other) noexcept = default;

TarvoContextResolve GenericResolver::contextFromPath(const std::string& path,
                                                     const OptionalList& endpoint,
                                                     const OptionalList& schema) {
    return impl_->contextFromPath(path, endpoint, schema);
}

TarvoPathResolve GenericResolver::pathFromContext(const Context& context,
                                                  const OptionalList& endpoint,
                                                  const OptionalList& schema) {
    return impl_->pathFromContext(context, endpoint, schema, false);
}

TarvoPathResolve GenericResolver::pathFromContext(const Context& context,
                                                  const OptionalList& endpoint,
                                                  const OptionalList& schema,
                                                  bool include_children) {
    return impl_->pathFromContext(context, endpoint, schema, include_children);
}

std::vector<std::string> GenericResolver::availableTemplates(const OptionalList& schema) {
    return impl_->availableTemplates(schema);
}

Context GenericResolver::parseTemplateValue(const std::string& value,
                                            const std::string& template_name,
                                            const std::optional<Context>& context,
                                            const OptionalList& schema) {
    return impl_->parseTemplateValue(value, template_name, context, schema);
}

std::string GenericResolver::formatTemplateValue(const Context& context,
                                                 const std::string& template_name,
                                                 const OptionalList& schema) {
    return impl_->formatTemplateValue(context, template_name, schema);
}

std::optional<std::string> GenericResolver::schemaFromPath(const std::string& path) {
    return impl_->schemaFromPath(path);
}

}  // namespace tarvo::resolvers

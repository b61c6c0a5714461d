#include <stdexcept>

#include "resolvers/resolver_engine.h"

namespace tarvo::resolvers {

std::vector<std::string> GenericResolver::Impl::availableTemplates(const OptionalList&) {
    throw std::logic_error("availableTemplates is not built yet");
}

Context GenericResolver::Impl::parseTemplateValue(const std::string&, const std::string&,
                                                  const std::optional<Context>&, const OptionalList&) {
    throw std::logic_error("parseTemplateValue is not built yet");
}

std::string GenericResolver::Impl::formatTemplateValue(const Context&, const std::string&,
                                                       const OptionalList&) {
    throw std::logic_error("formatTemplateValue is not built yet");
}

std::optional<std::string> GenericResolver::Impl::schemaFromPath(const std::string&) {
    throw std::logic_error("schemaFromPath is not built yet");
}

void GenericResolver::Impl::flattenContext(const Context&, const std::string&,
                                           std::map<std::string, std::string>&) {
    throw std::logic_error("flattenContext is not built yet");
}

}  // namespace tarvo::resolvers

// GenericResolver, the resolver over the schemas on TARVO_SCHEMA_PATH.
// Tested by tests/core/resolvers/context_from_path_test.cpp and path_from_context_test.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/iresolver.h"
#include "tarvo/parse_options.h"

namespace tarvo::resolvers {

// Translates between locations and context with the schemas found on
// TARVO_SCHEMA_PATH. Schema discovery runs once, on the first operation.
// Not safe for concurrent use; resolvers with one configuration id share a registry.
class TARVO_API GenericResolver : public IResolver {
public:
    class Impl;

    explicit GenericResolver(const TarvoParseOptions& options = TarvoParseOptions(),
                             std::string schema = "", std::string configId = "default");
    ~GenericResolver() override;
    GenericResolver(GenericResolver&& other) noexcept;
    GenericResolver& operator=(GenericResolver&& other) noexcept;
    GenericResolver(const GenericResolver&) = delete;
    GenericResolver& operator=(const GenericResolver&) = delete;

    TarvoContextResolve contextFromPath(
        const std::string& path, const std::optional<std::vector<std::string>>& endpointFilter,
        const std::optional<std::vector<std::string>>& schemaFilter) override;
    TarvoPathResolve pathFromContext(
        const Context& context, const std::optional<std::vector<std::string>>& endpointFilter,
        const std::optional<std::vector<std::string>>& schemaFilter) override;
    std::vector<std::string> availableTemplates(
        const std::optional<std::vector<std::string>>& schemaFilter) override;
    Context parseTemplateValue(const std::string& value, const std::string& template_name,
                               const std::optional<Context>& context,
                               const std::optional<std::vector<std::string>>& schemaFilter) override;
    std::string formatTemplateValue(const Context& context, const std::string& template_name,
                                    const std::optional<std::vector<std::string>>& schemaFilter) override;
    std::optional<std::string> schemaFromPath(const std::string& path) override;

    // With include_children, a match that contains a deeper match of the same
    // endpoint gives way to it; otherwise the shallower match is kept.
    TarvoPathResolve pathFromContext(const Context& context,
                                     const std::optional<std::vector<std::string>>& endpointFilter,
                                     const std::optional<std::vector<std::string>>& schemaFilter,
                                     bool include_children);

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvo::resolvers

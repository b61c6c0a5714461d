// IResolver: the interface that parses locations into context and formats them back.
// Tested through GenericResolver by tests/core/resolvers/ (context_from_path_test.cpp, ...).

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/resolve_result.h"
#include "tarvo/types.h"

namespace tarvo {

// Translates between locations and context. `endpoint` is the endpoint filter
// (endpoint names) and `schema` the schema filter (uid patterns); the endpoint
// filter precedes the schema filter wherever both appear. The order of the
// virtual operations is part of the binary interface.
class TARVO_API IResolver {
public:
    virtual ~IResolver() = default;

    virtual TarvoContextResolve contextFromPath(
        const std::string& path, const std::optional<std::vector<std::string>>& endpoint,
        const std::optional<std::vector<std::string>>& schema) = 0;
    virtual TarvoPathResolve pathFromContext(
        const Context& context, const std::optional<std::vector<std::string>>& endpoint,
        const std::optional<std::vector<std::string>>& schema) = 0;
    virtual std::vector<std::string> availableTemplates(
        const std::optional<std::vector<std::string>>& schema) = 0;
    virtual Context parseTemplateValue(const std::string& value, const std::string& template_name,
                                       const std::optional<Context>& context,
                                       const std::optional<std::vector<std::string>>& schema) = 0;
    virtual std::string formatTemplateValue(
        const Context& context, const std::string& template_name,
        const std::optional<std::vector<std::string>>& schema) = 0;
    virtual std::optional<std::string> schemaFromPath(const std::string& path) = 0;
};

}  // namespace tarvo

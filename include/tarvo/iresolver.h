#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/resolve_result.h"
#include "tarvo/types.h"

namespace tarvo {

// Translates between locations and context. The endpoint filter precedes the
// schema filter wherever both appear; the order of the virtual operations is
// part of the binary interface.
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

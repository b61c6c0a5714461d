// ILoader: the interface of the schema loader.
// Tested through FileSchemaLoader by tests/core/schema/file_schema_loader_test.cpp.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/schema.h"
#include "tarvo/types.h"

namespace tarvo {

// The schema loader. The order of the virtual operations is part of the binary interface.
class TARVO_API ILoader {
public:
    virtual ~ILoader() = default;

    virtual void preload() = 0;
    virtual std::vector<TarvoSchemaInfo> match(const std::optional<std::string>& uid_pattern,
                                               const std::optional<std::string>& path,
                                               const std::optional<Context>& context) const = 0;
    virtual TarvoSchemaInfo loadInfo(const std::string& uid) const = 0;
    virtual std::shared_ptr<TarvoSchema> loadSchema(const std::string& uid) = 0;
    virtual std::vector<std::string> availableSchema() const = 0;
};

}  // namespace tarvo

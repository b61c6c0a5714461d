// The template operations: named templates of the matching schemas parsed from
// and formatted to a value, and a location's schema. Tested by
// tests/core/resolvers/template_operations_test.cpp.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "resolvers/resolver_engine.h"

namespace tarvo::resolvers {

// The template names of the schemas the filter matches, each once, in schema order.
std::vector<std::string> availableTemplates(GenericResolver::Impl& engine,
                                            const OptionalList& schemaFilter);

// The first matching schema whose template parses the value; empty when none does.
Context parseTemplateValue(GenericResolver::Impl& engine, const std::string& value,
                           const std::string& templateName, const std::optional<Context>& context,
                           const OptionalList& schemaFilter);

// The first matching schema whose template formats the context; empty when none does.
std::string formatTemplateValue(GenericResolver::Impl& engine, const Context& context,
                                const std::string& templateName, const OptionalList& schemaFilter);

// The first schema that matches the location and can be built.
std::optional<std::string> schemaFromPath(GenericResolver::Impl& engine, const std::string& path);

// Texts and integers by dotted key path under `prefix`, added to `out`.
void flattenContext(const Context& context, const std::string& prefix,
                    std::map<std::string, std::string>& out);

}  // namespace tarvo::resolvers

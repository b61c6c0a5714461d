#include <stdexcept>

#include "resolvers/resolver_engine.h"

namespace tarvo::resolvers {

FormatResult GenericResolver::Impl::evaluateFormatExpressions(const TarvoSegment&, const Context&,
                                                              const std::string&, const SchemaPtr&) {
    throw std::logic_error("evaluateFormatExpressions is not built yet");
}

}  // namespace tarvo::resolvers

#include <stdexcept>

#include "resolvers/resolver_engine.h"

namespace tarvo::resolvers {

SegmentParseResult GenericResolver::Impl::resolveSegmentParse(const TarvoSegment&, const std::string&,
                                                              const std::string&, const Context&,
                                                              const SchemaPtr&) {
    throw std::logic_error("resolveSegmentParse is not built yet");
}

ParseResult GenericResolver::Impl::evaluateParseExpressions(const TarvoSegment&, const std::string&,
                                                            const std::string&, const Context&,
                                                            const SchemaPtr&, const std::smatch*) {
    throw std::logic_error("evaluateParseExpressions is not built yet");
}

}  // namespace tarvo::resolvers

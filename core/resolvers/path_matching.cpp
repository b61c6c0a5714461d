#include <stdexcept>

#include "resolvers/resolver_engine.h"

namespace tarvo::resolvers {

TarvoContextResolve GenericResolver::Impl::contextFromPath(const std::string&, const OptionalList&,
                                                           const OptionalList&) {
    throw std::logic_error("contextFromPath is not built yet");
}

TarvoContextResolve GenericResolver::Impl::resolvePathRecursive(
    const std::vector<std::string>&, std::uint64_t, const SegmentList&, const std::string&, Context&,
    const SchemaPtr&, const std::string&, const std::string&, bool) {
    throw std::logic_error("resolvePathRecursive is not built yet");
}

}  // namespace tarvo::resolvers

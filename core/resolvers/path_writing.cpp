/*
 * Defines three engine methods, pathFromContext, prepopulateContext and writePathRecursive, each
 * of which reads no argument and throws std::logic_error on every call.
 */
#include <stdexcept>

#include "resolvers/resolver_engine.h"

namespace tarvo::resolvers {

TarvoPathResolve GenericResolver::Impl::pathFromContext(const Context&, const OptionalList&,
                                                        const OptionalList&, bool) {
    // The exception reaches the caller before any engine state is read or changed.
    throw std::logic_error("pathFromContext is not built yet");
}

void GenericResolver::Impl::prepopulateContext(const SegmentList&, Context&, const SchemaPtr&) {
    throw std::logic_error("prepopulateContext is not built yet");
}

TarvoPathResolve GenericResolver::Impl::writePathRecursive(const SegmentList&, const std::string&,
                                                           const Context&, const SchemaPtr&,
                                                           const OptionalList&, int,
                                                           const std::string&, bool) {
    throw std::logic_error("writePathRecursive is not built yet");
}

}  // namespace tarvo::resolvers

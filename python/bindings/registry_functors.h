// RegistryFunctors: the Python functors each registry holds, for the garbage collector.
// Tested by tests/python/test_collectable.py.
#pragma once

#include <memory>

#include <pybind11/pybind11.h>

#include "tarvo/registry.h"

namespace tarvo::python {

class PythonFunctorAdapter;

// The core registry cannot list what its factories and caches hold, so the
// module remembers the adapters it registered on each registry. A registry
// that Python owns is shown to the collector with their objects, so that a
// functor referring back to its registry makes a cycle the collector frees.
// Every use holds the interpreter lock, which is all that guards the table.
class RegistryFunctors {
public:
    static void add(const core::Registry& registry, const std::shared_ptr<PythonFunctorAdapter>& adapter);
    // The registry is being deleted.
    static void forget(const core::Registry& registry);

    // The collector's hooks for a registry. One that Python does not own
    // (Registry.instance) lives until the process ends, and its functors
    // with it: they are never garbage, so they are not reported.
    static int visit(core::Registry& registry, bool owned, visitproc visit, void* arg);
    static void clear(core::Registry& registry, bool owned);
};

}  // namespace tarvo::python

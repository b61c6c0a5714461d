// RegistryLock and the per-registry mutexes that serialise Python threads working on one registry.
// Tested by tests/python/test_registry_races.py.
#pragma once

#include <mutex>

#include <pybind11/pybind11.h>

#include "bindings/deferred_releases.h"
#include "tarvo/registry.h"

namespace tarvo::python {

// The core guards neither a registry nor the caches and instances it holds,
// and every resolver on the same configuration id shares one registry. Python
// threads that release the interpreter lock around core calls therefore
// serialise those calls with this mutex, one per registry. Called with the
// interpreter lock held.
std::recursive_mutex& registryMutex(const core::Registry& registry);

// Locks `mutex` for a caller that holds the interpreter lock. It waits, if it
// must, with the interpreter lock released: the thread inside the core may
// need the interpreter lock (a functor written in Python) before it can finish.
std::unique_lock<std::recursive_mutex> lockHoldingInterpreter(std::recursive_mutex& mutex);

// What a bound method that holds the interpreter lock keeps while it works on
// a registry: the registry's mutex, and the Python functors that the registry
// lets go of meanwhile, released only after the mutex.
class RegistryLock {
public:
    explicit RegistryLock(std::recursive_mutex& mutex);
    explicit RegistryLock(const core::Registry& registry);

private:
    // Declared first, so ended last.
    DeferredReleases releases_;
    std::unique_lock<std::recursive_mutex> lock_;
};

// Deletes a registry that Python owns, with its mutex.
struct OwnedRegistryDeleter {
    void operator()(core::Registry* registry) const;
};

}  // namespace tarvo::python

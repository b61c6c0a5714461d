// CoreCall: the scope of one call from Python into the core.
// Tested by tests/python/test_registry_threads.py and test_reentry.py.
#pragma once

#include <pybind11/pybind11.h>

#include "bindings/deferred_releases.h"

// The core guards neither a registry nor the instances and caches it holds,
// and every resolver on one configuration id shares one registry. Calls from
// Python into the core therefore run holding the interpreter lock, which
// serialises them without a lock of the module's own: other Python threads
// run only while the core runs Python code (a functor, an override, a
// finaliser), where the interpreter hands its lock over as between any two
// bytecodes, and the core is ready for another call there, as it is for a
// functor that calls back on the same thread. Since no thread ever waits for
// a lock held by a thread inside Python code, threads whose functors resolve
// through each other's registries, or that wait for one another from inside a
// functor, cannot deadlock, and exit waits for none of them.
namespace tarvo::python {

// How deeply calls into the core may nest on one thread: a functor that
// resolves again from inside a resolution nests one level, and each level
// takes stack for the core's walks and for the interpreter frames between
// them. Past the bound the inner call raises RecursionError, whatever
// Python's own recursion limit, so a thread of 2 MiB never runs out.
inline constexpr unsigned kMaxNestedCoreCalls = 24;

class CoreCall {
public:
    // Raises RecursionError past kMaxNestedCoreCalls on this thread, or with
    // too little stack left, and for every call nested after that in the
    // same outermost call.
    CoreCall();
    ~CoreCall();
    CoreCall(const CoreCall&) = delete;
    CoreCall& operator=(const CoreCall&) = delete;

    // Whether this thread is inside a call into the core.
    static bool running();

private:
    // Python objects that the core lets go of during the call are released
    // once the call has ended: a finaliser may call back into the registry,
    // which must not happen while the registry changes its tables.
    DeferredReleases releases_;
};

}  // namespace tarvo::python

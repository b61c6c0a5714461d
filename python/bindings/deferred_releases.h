// DeferredReleases: Python objects let go of while the core changes its tables, released after it.
// Tested by tests/python/test_python_functor.py.
#pragma once

#include <vector>

#include <pybind11/pybind11.h>

namespace tarvo::python {

// While an object of this class lives on a thread, the Python objects that
// functor adapters let go of on that thread are parked instead of released,
// and the outermost one releases them when it ends. Releasing can run Python
// code (a finaliser) that calls back into the registry, or into a table the
// module keeps beside it; parked, that code runs only after the call that let
// go of them has finished changing those tables. Made and ended with the
// interpreter lock held.
class DeferredReleases {
public:
    DeferredReleases();
    ~DeferredReleases();
    DeferredReleases(const DeferredReleases&) = delete;
    DeferredReleases& operator=(const DeferredReleases&) = delete;

    // Releases `object` now, or when the outermost scope on this thread ends.
    // The interpreter lock must be held.
    static void release(pybind11::object object);

private:
    bool outermost_;
};

}  // namespace tarvo::python

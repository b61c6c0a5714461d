// CoreCall: the nesting depth of calls into the core on each thread.
// Tested by tests/python/test_reentry.py.
#include "bindings/core_call.h"

#include <string>

#include "values/retired_values.h"

namespace tarvo::python {
namespace {

unsigned& nestedCalls() {
    thread_local unsigned depth = 0;
    return depth;
}

}  // namespace

CoreCall::CoreCall() {
    unsigned& depth = nestedCalls();
    if (depth >= kMaxNestedCoreCalls) {
        PyErr_SetString(PyExc_RecursionError,
                        ("tarvo calls nested more than " + std::to_string(kMaxNestedCoreCalls) +
                         " deep on one thread")
                            .c_str());
        throw pybind11::error_already_set();
    }
    ++depth;
    RetiredValues::operationStarted();
}

CoreCall::~CoreCall() {
    RetiredValues::operationEnded();
    --nestedCalls();
}

}  // namespace tarvo::python

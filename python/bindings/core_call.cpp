// CoreCall: the nesting depth of calls into the core on each thread, and the stack they leave.
// Tested by tests/python/test_reentry.py.
#include "bindings/core_call.h"

#include <pthread.h>

#include <cstdint>
#include <string>

#include "values/retired_values.h"

namespace tarvo::python {
namespace {

// What a call into the core may need of the stack at most: a walk down a
// tree at the depth bound of schema files, with the interpreter frames of
// the Python code it calls on top.
constexpr std::uintptr_t kStackHeadroom = 256 * 1024;

// The lowest address of this thread's stack, 0 when it cannot be known.
std::uintptr_t stackLimit() {
#if defined(__APPLE__)
    pthread_t self = pthread_self();
    return reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(self)) - pthread_get_stacksize_np(self);
#elif defined(__linux__)
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return 0;
    }
    void* lowest = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &lowest, &size) == 0;
    pthread_attr_destroy(&attributes);
    return known ? reinterpret_cast<std::uintptr_t>(lowest) : 0;
#else
    return 0;
#endif
}

struct ThreadCalls {
    unsigned depth = 0;
    // The start of the outermost call, which holds what edits retire.
    std::uint64_t ticket = 0;
    std::uintptr_t stackLimit = tarvo::python::stackLimit();
};

ThreadCalls& threadCalls() {
    thread_local ThreadCalls calls;
    return calls;
}

bool stackRunsShort(const ThreadCalls& calls) {
    const char here = 0;
    const auto address = reinterpret_cast<std::uintptr_t>(&here);
    return calls.stackLimit != 0 && address < calls.stackLimit + kStackHeadroom;
}

[[noreturn]] void raiseRecursionError(const std::string& message) {
    PyErr_SetString(PyExc_RecursionError, message.c_str());
    throw pybind11::error_already_set();
}

}  // namespace

CoreCall::CoreCall() {
    ThreadCalls& calls = threadCalls();
    if (calls.depth >= kMaxNestedCoreCalls) {
        raiseRecursionError("tarvo calls nested more than " + std::to_string(kMaxNestedCoreCalls) +
                            " deep on one thread");
    }
    if (stackRunsShort(calls)) {
        raiseRecursionError("tarvo calls nested too deep for the stack of this thread");
    }
    if (calls.depth++ == 0) {
        calls.ticket = RetiredValues::operationStarted();
    }
}

bool CoreCall::running() { return threadCalls().depth > 0; }

CoreCall::~CoreCall() {
    ThreadCalls& calls = threadCalls();
    if (--calls.depth == 0) {
        RetiredValues::operationEnded(calls.ticket);
    }
}

}  // namespace tarvo::python

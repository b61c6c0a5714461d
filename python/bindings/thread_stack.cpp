// ThreadStack: the addresses of the calling thread's stack.
// Tested by tests/python/test_reentry.py and test_cpp_exceptions.py.
#include "module/module_source.h"

#include "bindings/thread_stack.h"

#include <pthread.h>

#include <cstddef>

namespace tarvo::python {
namespace {

ThreadStack readThreadStack() {
#if defined(__APPLE__)
    // The address macOS gives is the stack's top, from which it grows down.
    pthread_t self = pthread_self();
    const auto highest = reinterpret_cast<std::uintptr_t>(pthread_get_stackaddr_np(self));
    return {highest - pthread_get_stacksize_np(self), highest};
#elif defined(__linux__)
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return {};
    }
    void* lowest = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &lowest, &size) == 0;
    pthread_attr_destroy(&attributes);
    if (!known) return {};
    const auto start = reinterpret_cast<std::uintptr_t>(lowest);
    return {start, start + size};
#else
    return {};
#endif
}

}  // namespace

const ThreadStack& ThreadStack::current() {
    thread_local const ThreadStack stack = readThreadStack();
    return stack;
}

}  // namespace tarvo::python

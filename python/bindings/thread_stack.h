// ThreadStack: the addresses of the calling thread's stack.
// Tested by tests/python/test_reentry.py and test_cpp_exceptions.py.
#pragma once

#include <cstdint>

namespace tarvo::python {

// The range of addresses the calling thread's stack may take, both ends 0
// where the platform cannot tell them.
struct ThreadStack {
    std::uintptr_t lowest = 0;
    std::uintptr_t highest = 0;

    // Read once a thread: on the main thread the C library reads it from
    // the process's memory map.
    static const ThreadStack& current();

    bool known() const { return highest != 0; }
    bool holds(const void* address) const {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        return lowest <= at && at < highest;
    }
};

}  // namespace tarvo::python

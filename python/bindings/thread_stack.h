// ThreadStack: the addresses of the calling thread's stack.
// Tested by tests/python/test_reentry.py and test_cpp_exceptions.py.
#pragma once

#include <cstdint>

namespace tarvo::python {

// A range of addresses of the calling thread's stack, both ends 0 where the
// platform cannot tell them.
struct ThreadStack {
    std::uintptr_t lowest = 0;
    std::uintptr_t highest = 0;

    // The range the stack may take, as the C library derives it from the
    // stack limit. Read once a thread: on the main thread the C library reads
    // it from the process's memory map. Under no limit it reaches down to
    // whatever is mapped below the stack, the heap included.
    static const ThreadStack& current();

    // The range the stack takes, as the kernel maps it: memory that holds
    // nothing but this thread's stack. On the main thread, whose mapping grows
    // with the stack, it is read afresh where the range read before does not
    // reach down to `reaching`; other threads' stacks are mapped whole.
    static ThreadStack mapped(std::uintptr_t reaching);

    bool known() const { return highest != 0; }
    bool holds(const void* address) const {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        return lowest <= at && at < highest;
    }
};

}  // namespace tarvo::python

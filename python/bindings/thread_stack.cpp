// ThreadStack: the addresses of the calling thread's stack.
// Tested by tests/python/test_reentry.py and test_cpp_exceptions.py.
#include "module/module_source.h"

#include "bindings/thread_stack.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <string>
#endif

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

#if defined(__linux__)
// The range of the mapping that holds `address`, from a line of
// /proc/self/maps ("start-end perms ..."), or nothing.
ThreadStack mappingHolding(const std::string& line, std::uintptr_t address) {
    ThreadStack mapping;
    const char* const end = line.data() + line.size();
    const auto start = std::from_chars(line.data(), end, mapping.lowest, 16);
    if (start.ec != std::errc() || start.ptr == end || *start.ptr != '-') return {};
    if (std::from_chars(start.ptr + 1, end, mapping.highest, 16).ec != std::errc()) return {};
    return mapping.lowest <= address && address < mapping.highest ? mapping : ThreadStack{};
}

// The main thread's stack mapping, read from the kernel's account of the
// process's memory; nothing where it cannot be read.
ThreadStack mappedMainStack() {
    const char here = 0;
    const auto address = reinterpret_cast<std::uintptr_t>(&here);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const ThreadStack mapping = mappingHolding(line, address);
        if (mapping.known()) return mapping;
    }
    return {};
}

bool onMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }
#endif

}  // namespace

const ThreadStack& ThreadStack::current() {
    thread_local const ThreadStack stack = readThreadStack();
    return stack;
}

ThreadStack ThreadStack::mapped(std::uintptr_t reaching) {
#if defined(__linux__)
    if (onMainThread()) {
        // A stack mapping never shrinks: what was read holds until an
        // address below it is asked about.
        thread_local ThreadStack read;
        if (read.known() && read.lowest <= reaching) return read;
        ThreadStack mapping = mappedMainStack();
        if (!mapping.known()) return {};
        // Never wider than the stack may take.
        mapping.lowest = std::max(mapping.lowest, current().lowest);
        read = mapping;
        return read;
    }
#endif
    static_cast<void>(reaching);
    // macOS reserves the main thread's stack whole, as the thread libraries
    // do every other thread's.
    return current();
}

}  // namespace tarvo::python

// CoreCall: the nesting depth of calls into the core on each thread, and the stack they leave.
// Tested by tests/python/test_reentry.py.
#include "module/module_source.h"

#include "bindings/core_call.h"

#include <cstdint>
#include <string>

#include "bindings/thread_stack.h"
#include "values/retired_values.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARVO_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVO_ADDRESS_SANITIZED 1
#endif
#endif

namespace tarvo::python {
namespace {

// What a call into the core may need of the stack at most: a walk at its
// depth bound (a write down 100 levels takes the most, about 235 KiB), with
// the interpreter frames of the Python code it calls on top. AddressSanitizer
// pads every frame of the walks: built with clang they take nearly three
// times as much (about 670 KiB for that write), with GCC over six times (about
// 1.5 MiB for a read down 256 levels).
#if defined(TARVO_ADDRESS_SANITIZED) && defined(__clang__)
constexpr std::uintptr_t kStackHeadroom = 1024 * 1024;
#elif defined(TARVO_ADDRESS_SANITIZED)
constexpr std::uintptr_t kStackHeadroom = 2048 * 1024;
#else
constexpr std::uintptr_t kStackHeadroom = 256 * 1024;
#endif

struct ThreadCalls {
    unsigned depth = 0;
    // Why calls on this thread are refused until its outermost call ends, or
    // null: once a nested call is refused, the functor that made it fails and
    // the walk goes on to its next functor, which would nest again, so each
    // level of nesting would multiply the outermost call's work.
    const char* refusal = nullptr;
    // The start of the outermost call, which holds what edits retire.
    std::uint64_t ticket = 0;
    // The lowest address of this thread's stack, 0 when it cannot be known.
    std::uintptr_t stackLimit = ThreadStack::current().lowest;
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

const std::string& depthRefusal() {
    static const std::string message =
        "tarvo calls nested more than " + std::to_string(kMaxNestedCoreCalls) + " deep on one thread";
    return message;
}

const char* const kStackRefusal = "tarvo calls nested too deep for the stack of this thread";

// A refusal inside a call holds for the rest of the outermost call.
[[noreturn]] void refuse(ThreadCalls& calls, const char* message) {
    if (calls.depth > 0) {
        calls.refusal = message;
    }
    PyErr_SetString(PyExc_RecursionError, message);
    throw pybind11::error_already_set();
}

}  // namespace

CoreCall::CoreCall() {
    ThreadCalls& calls = threadCalls();
    if (calls.refusal != nullptr) {
        refuse(calls, calls.refusal);
    }
    if (calls.depth >= kMaxNestedCoreCalls) {
        refuse(calls, depthRefusal().c_str());
    }
    if (stackRunsShort(calls)) {
        refuse(calls, kStackRefusal);
    }
    if (calls.depth++ == 0) {
        calls.ticket = RetiredValues::operationStarted();
    }
}

bool CoreCall::running() { return threadCalls().depth > 0; }

CoreCall::~CoreCall() {
    ThreadCalls& calls = threadCalls();
    if (--calls.depth == 0) {
        calls.refusal = nullptr;
        RetiredValues::operationEnded(calls.ticket);
    }
}

}  // namespace tarvo::python

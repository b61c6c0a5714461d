// BlockingWork: the scope of work that may wait on the file system, and the hooks a host runs around it.
// Tested by tests/core/blocking_work_test.cpp and tests/python/test_blocking_work.py.

#pragma once

#include "tarvo/export.h"

namespace tarvo {
namespace core {
class RegionLog;
}

// The core marks with one of these the stretches of a call that may wait or
// take long (listing directories, reading and parsing files) and that work
// only on values of their own: nothing another thread can reach is read or
// written until the scope ends. A host that serialises calls into the core
// with a lock of its own may let that lock go for the stretch. Results are
// installed into shared state only after the scope, and the code after it
// must expect that other calls ran in the meantime.
//
// With hooks, what the core logs inside a scope is written when the scope has
// ended and `leave` has returned: a thread inside may meet the process's exit
// or a fork, and there no lock of the logging library may be taken. Nor any
// other lock that a forked child may need: regular expressions used inside are
// compiled before the scope and freed after it, and what libraries make on
// first use is made before any scope opens.
//
// Without hooks (a C++ program) a scope costs one atomic load and does nothing.
class TARVO_API BlockingWork {
public:
    // `enter` runs as a scope opens and returns a token that `leave` gets back
    // when it closes; both run on the thread of the scope, and neither may
    // throw.
    struct Hooks {
        void* (*enter)() = nullptr;
        void (*leave)(void* token) = nullptr;
    };

    // Process-wide; set by a host once, before it calls into the core from
    // more than one thread. Hooks without both functions are none.
    static void setHooks(Hooks hooks);

    BlockingWork();
    ~BlockingWork();
    BlockingWork(const BlockingWork&) = delete;
    BlockingWork& operator=(const BlockingWork&) = delete;

private:
    void (*leave_)(void*) = nullptr;
    void* token_ = nullptr;
    core::RegionLog* log_ = nullptr;
};

}  // namespace tarvo

// BlockingWorkHooks: the interpreter lock let go while the core waits on the file system.
// Tested by tests/python/test_blocking_work.py.
#include "module/module_source.h"

#include "bindings/blocking_work_hooks.h"

#include <unistd.h>

#include <Python.h>

#include "bindings/core_call.h"
#include "bindings/python_call.h"
#include "tarvo/blocking_work.h"

namespace tarvo::python {
namespace {

// A thread that finds the interpreter shut down when it wants the lock back
// stays where it is for good: the interpreter would end it with an unwind
// through the core's frames, whose objects belong to state that the shutdown
// is tearing down meanwhile. The process exits without waiting for it.
[[noreturn]] void parkForever() {
    for (;;) ::pause();
}

// Lets the lock go only from inside a call into the core on a thread that
// holds it: a thread that holds it for other reasons (a C++ caller of its
// own, the interpreter's shutdown) keeps it.
void* enter() {
    if (!CoreCall::running() || !holdsInterpreterLock() || Py_IsFinalizing()) return nullptr;
    return PyEval_SaveThread();
}

void leave(void* token) {
    if (token == nullptr) return;
    try {
        PyEval_RestoreThread(static_cast<PyThreadState*>(token));
    } catch (...) {
        // Only the unwind that ends the thread leaves here. It carries no C++
        // exception object: a handler that names its type (which only some C++
        // libraries have) binds a reference to nothing, which sanitizers report.
        parkForever();
    }
}

}  // namespace

void BlockingWorkHooks::install() { BlockingWork::setHooks({&enter, &leave}); }

}  // namespace tarvo::python

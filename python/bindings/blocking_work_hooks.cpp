// BlockingWorkHooks: the interpreter lock let go while the core waits on the file system.
// Tested by tests/python/test_blocking_work.py.
#include "module/module_source.h"

#include "bindings/blocking_work_hooks.h"

#include <Python.h>

#include "bindings/core_call.h"
#include "bindings/python_call.h"
#include "tarvo/blocking_work.h"
#include "values/ended_thread.h"

namespace tarvo::python {
namespace {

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
        // Only the unwind that ends the thread leaves here. It would run
        // through the core's frames, whose objects belong to state the
        // shutdown is tearing down meanwhile. It carries no C++ exception
        // object: a handler that names its type (which only some C++ libraries
        // have) binds a reference to nothing, which sanitizers report.
        parkEndedThread();
    }
}

}  // namespace

void BlockingWorkHooks::install() { BlockingWork::setHooks({&enter, &leave}); }

}  // namespace tarvo::python

// ThreadStateMark: a thread's interpreter state, marked before a call into Python and put back when a C++ exception skipped its frames.
// Tested by tests/python/test_cpp_exceptions.py.
#pragma once

#include <pybind11/pybind11.h>

namespace tarvo::python {

// The parts of a thread's interpreter state that Python frames change as they
// run and put back as they return: the current frame, the data stack their
// locals live on, the depths of calls, the exception being handled (an
// `except` block or a running generator changes it), the mark of a trace or
// monitoring callback running, under which no other is called, and the
// context of context variables (Context.run changes it). A C++ exception that
// unwinds through those frames skips their returns and leaves all of it as it
// was at the throw: a current frame whose callers lay on C stack that is gone,
// and an exception being handled for the rest of the thread's life.
//
// The fields are CPython 3.13's PyThreadState; the module is built for that
// version alone.
class ThreadStateMark {
public:
    // `cFrame` is the frame of the C function that marks and then calls:
    // what the call pushes on the C stack lies below it.
    ThreadStateMark(PyThreadState* thread, const void* cFrame);
    ThreadStateMark(const ThreadStateMark&) = delete;
    ThreadStateMark& operator=(const ThreadStateMark&) = delete;

    // Whether the thread's state is other than marked, as a C++ exception
    // that skipped the returns of Python frames (or the interpreter's own
    // leaving of a call) leaves it. Python code that returned leaves it as it
    // was, but for what a thread makes when it first needs it and keeps (its
    // first data-stack chunk, its first context of context variables), the
    // event last traced, which no return puts back, and the recursion limit,
    // which any thread may change for all: the depth of calls is compared,
    // not the calls left.
    bool changed() const;

    // Puts the thread's state back as it was marked, with the depth of calls
    // counted against the recursion limit in force now. The references that
    // the skipped frames held stay held: releasing them could run code that
    // reads those frames. Needs the interpreter lock.
    void restore();

private:
    bool dataStackMoved() const;
    int pythonDepth() const;
    void restoreDataStack();
    void restoreContext();
    void restoreHandledException();

    PyThreadState* thread_;
    int cDepthLeft_;
    int pythonDepth_;
    int tracing_;
    int tracedEvent_;
    struct _PyInterpreterFrame* frame_;
    _PyStackChunk* chunk_;  // null until the thread first runs a Python frame
    PyObject** top_;
    PyObject** limit_;
    PyObject* context_;  // compared, never read: null until the thread first needs one
    _PyErr_StackItem* handling_;
    const void* cFrame_;
    // Held so that it outlives whatever the skipped code did to the handled
    // exception before it threw.
    pybind11::object handled_;
};

}  // namespace tarvo::python

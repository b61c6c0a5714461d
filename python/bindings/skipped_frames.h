// SkippedFrames: the Python frames a C++ exception unwound through, and what Python code may still reach of them.
// Tested by tests/python/test_cpp_exceptions.py.
#pragma once

#include <vector>

#include <Python.h>

namespace tarvo::python {

// The Python frames a C++ exception skipped on its way out of the interpreter:
// those it left on the thread's data stack above the top marked before the
// call, and the generators that were running among them. Their memory and
// their callers are gone or about to be reused, while Python code may still
// reach some of them: through a frame object (a traceback, a kept
// sys._getframe()) or a generator it holds.
//
// Reads the interpreter's private frame layout, that of CPython 3.13, which
// the module is built for alone.
class SkippedFrames {
public:
    // The frames on `thread`'s data stack, as the exception left it, above
    // `top` in `chunk`, and the generators running above `handling` on its
    // chain of handled exceptions: the stack and the chain as marked before
    // the call.
    SkippedFrames(PyThreadState* thread, _PyStackChunk* chunk, PyObject** top, _PyErr_StackItem* handling);

    // Cuts them off from what Python code may still reach: a frame object
    // gets its own copy of its frame's code, function and local variables,
    // and a generator that was running loses its caller. Needs the
    // interpreter lock, before the data stack is put back.
    void detach() const;

private:
    // Frames lie one after the other in a chunk, each as long as its code says.
    struct Span {
        PyObject** begin;
        PyObject** end;
    };

    void detachFrameObjects() const;
    void detachGenerators() const;

    std::vector<Span> spans_;
    _PyErr_StackItem* innermostHandling_;
    _PyErr_StackItem* markedHandling_;
};

}  // namespace tarvo::python

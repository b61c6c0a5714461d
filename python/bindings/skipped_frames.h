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
    // Where the thread stood before the call.
    struct Mark {
        struct _PyInterpreterFrame* frame;  // its current frame
        _PyStackChunk* chunk;               // its data stack
        PyObject** top;
        _PyErr_StackItem* handling;  // its chain of handled exceptions
        // The frame of the C function that made the call: what the call
        // pushed on the C stack lies below it.
        const void* cFrame;
    };

    // The frames `thread` left, as the exception left it, past `mark`.
    SkippedFrames(PyThreadState* thread, const Mark& mark);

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
    using Frames = std::vector<struct _PyInterpreterFrame*>;

    // Calls `visit(frame, code)` for each frame on the data stack.
    template <typename Visit>
    void forEachFrame(Visit visit) const;
    Frames detachGeneratorsWithEntries() const;
    void detachGeneratorsHandingOn(Frames detached) const;
    bool reenteredFromC() const;
    bool skipped(const struct _PyInterpreterFrame* frame, const Frames& detached) const;

    Mark mark_;
    std::vector<Span> spans_;
    _PyErr_StackItem* innermostHandling_;
    bool innermostIsGenerator_;
};

}  // namespace tarvo::python

// SkippedFrames: the Python frames a C++ exception unwound through, and what Python code may still reach of them.
// Tested by tests/python/test_cpp_exceptions.py.
#include "module/module_source.h"

#include "bindings/skipped_frames.h"

#include <cstddef>
#include <cstring>


// The layout of the interpreter's frames, which only this file reads.
#define Py_BUILD_CORE 1
#include <internal/pycore_frame.h>
#undef Py_BUILD_CORE

namespace tarvo::python {
namespace {

PyCodeObject* codeOf(const _PyInterpreterFrame* frame) {
    PyObject* const code = frame->f_executable;
    return code != nullptr && PyCode_Check(code) ? reinterpret_cast<PyCodeObject*>(code) : nullptr;
}

// Gives the frame object of a skipped frame, when something besides the frame
// holds it, a copy of the frame's code, function and local variables, as the
// interpreter does for a frame object that outlives its frame. The value
// stack is left out: the interpreter keeps no count of it while a frame calls
// out. The copy has no caller; the callers' frames are as gone as its own.
void detachFrameObject(_PyInterpreterFrame* frame, const PyCodeObject& code) {
    PyFrameObject* const object = frame->frame_obj;
    if (object == nullptr || Py_REFCNT(object) == 1) return;
    const int locals = code.co_nlocalsplus;
    auto* const copy = reinterpret_cast<_PyInterpreterFrame*>(object->_f_frame_data);
    std::memcpy(copy, frame, offsetof(_PyInterpreterFrame, localsplus) + sizeof(PyObject*) * locals);
    // The skipped frame's own references stay with it, held for good.
    Py_INCREF(copy->f_executable);
    Py_INCREF(copy->f_funcobj);
    Py_XINCREF(copy->f_locals);
    for (int i = 0; i < locals; ++i) Py_XINCREF(copy->localsplus[i]);
    copy->frame_obj = nullptr;
    copy->previous = nullptr;
    copy->stacktop = locals;
    copy->owner = FRAME_OWNED_BY_FRAME_OBJECT;
    object->f_frame = copy;
    frame->frame_obj = nullptr;
    if (!PyObject_GC_IsTracked(reinterpret_cast<PyObject*>(object))) {
        PyObject_GC_Track(object);
    }
    Py_DECREF(object);  // the skipped frame's reference; another one remains
}

}  // namespace

SkippedFrames::SkippedFrames(PyThreadState* thread, _PyStackChunk* chunk, PyObject** top)
    : innermost_(thread->current_frame), stack_(ThreadStack::current()) {
    // Each chunk below the newest stood at its recorded top when the next one
    // was pushed; the first chunk of a thread keeps its first slot empty.
    PyObject** end = thread->datastack_top;
    for (_PyStackChunk* at = thread->datastack_chunk; at != nullptr; at = at->previous) {
        const bool marked = at == chunk;
        spans_.push_back({marked ? top : &at->data[at->previous == nullptr ? 1 : 0], end});
        if (marked || at->previous == nullptr) break;
        end = &at->previous->data[at->previous->top];
    }
}

void SkippedFrames::detach() const {
    detachGenerators(innermost_);
    for (const Span& span : spans_) {
        for (PyObject** at = span.begin; at < span.end;) {
            auto* const frame = reinterpret_cast<_PyInterpreterFrame*>(at);
            const PyCodeObject* const code = codeOf(frame);
            if (code == nullptr || code->co_framesize <= 0) break;
            detachFrameObject(frame, *code);
            detachGenerators(frame->previous);
            at += code->co_framesize;
        }
    }
}

// A generator that was running among the skipped frames stays running for
// good (resuming or closing it raises ValueError) and keeps its frame, whose
// caller is a skipped frame or the C stack below: it gets none. Of the frames
// a skipped one can name as its caller, only the interpreter's entry frames
// lay on this thread's C stack, whose memory the handler may have reused
// since; the others are skipped frames on the data stack, still whole, and
// generators' own, told apart by their owner. A chain of generators ends at
// a skipped frame or an entry frame.
void SkippedFrames::detachGenerators(_PyInterpreterFrame* frame) const {
    if (!stack_.known()) return;
    while (frame != nullptr && !stack_.holds(frame) && frame->owner == FRAME_OWNED_BY_GENERATOR) {
        _PyInterpreterFrame* const caller = frame->previous;
        frame->previous = nullptr;
        frame = caller;
    }
}

}  // namespace tarvo::python

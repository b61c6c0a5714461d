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

// The generator, coroutine or asynchronous generator whose own entry on the
// chain of handled exceptions `item` is; null for an entry that another
// extension pushed (a compiled coroutine's), which lies in an object of
// another type.
PyGenObject* generatorOf(_PyErr_StackItem* item) {
    auto* const generator =
        reinterpret_cast<PyGenObject*>(reinterpret_cast<char*>(item) - offsetof(PyGenObject, gi_exc_state));
    const PyTypeObject* const type = Py_TYPE(generator);
    const bool own = type == &PyGen_Type || type == &PyCoro_Type || type == &PyAsyncGen_Type;
    return own ? generator : nullptr;
}

bool chainReaches(const _PyErr_StackItem* from, const _PyErr_StackItem* to) {
    for (; from != nullptr; from = from->previous_item) {
        if (from == to) return true;
    }
    return false;
}

}  // namespace

SkippedFrames::SkippedFrames(PyThreadState* thread, _PyStackChunk* chunk, PyObject** top,
                             _PyErr_StackItem* handling)
    : innermostHandling_(thread->exc_info), markedHandling_(handling) {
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
    detachFrameObjects();
    detachGenerators();
}

// Only frames on the data stack are read, each whole: its code and frame
// object are set before any Python code can run on top of it.
void SkippedFrames::detachFrameObjects() const {
    for (const Span& span : spans_) {
        for (PyObject** at = span.begin; at < span.end;) {
            auto* const frame = reinterpret_cast<_PyInterpreterFrame*>(at);
            const PyCodeObject* const code = codeOf(frame);
            if (code == nullptr || code->co_framesize <= 0) break;
            detachFrameObject(frame, *code);
            at += code->co_framesize;
        }
    }
}

// A generator that was running among the skipped frames stays running for
// good (resuming or closing it raises ValueError) and keeps its frame, whose
// caller is a skipped frame or the C stack below: it gets none. Such
// generators are known without reading any frame's caller (a frame pushed
// and not yet linked names a stale one, and the interpreter's entry frames
// lay on C stack that the handler has reused): each generator that starts
// running pushes its own entry onto the thread's chain of handled exceptions
// and pops it as it yields or returns, so the entries above the marked one
// are those of the generators still running there, and none of the caller's.
void SkippedFrames::detachGenerators() const {
    if (!chainReaches(innermostHandling_, markedHandling_)) return;
    for (_PyErr_StackItem* item = innermostHandling_; item != markedHandling_;) {
        _PyErr_StackItem* const below = item->previous_item;
        if (PyGenObject* const generator = generatorOf(item)) {
            reinterpret_cast<_PyInterpreterFrame*>(generator->gi_iframe)->previous = nullptr;
            item->previous_item = nullptr;  // as its yield would have left it
        }
        item = below;
    }
}

}  // namespace tarvo::python

// SkippedFrames: the Python frames a C++ exception unwound through, and what Python code may still reach of them.
// Tested by tests/python/test_cpp_exceptions.py.
#include "module/module_source.h"

#include "bindings/skipped_frames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "bindings/thread_stack.h"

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

bool isGenerator(const PyObject* object) {
    const PyTypeObject* const type = Py_TYPE(object);
    return type == &PyGen_Type || type == &PyCoro_Type || type == &PyAsyncGen_Type;
}

// The generator, coroutine or asynchronous generator whose own entry on the
// chain of handled exceptions `item` is; null for an entry that another
// extension pushed (a compiled coroutine's), which lies in an object of
// another type.
PyGenObject* generatorOf(_PyErr_StackItem* item) {
    auto* const generator =
        reinterpret_cast<PyGenObject*>(reinterpret_cast<char*>(item) - offsetof(PyGenObject, gi_exc_state));
    return isGenerator(reinterpret_cast<PyObject*>(generator)) ? generator : nullptr;
}

_PyInterpreterFrame* frameOf(PyGenObject* generator) {
    return reinterpret_cast<_PyInterpreterFrame*>(generator->gi_iframe);
}

// The frame of a generator whose throw() is handing the exception on to what
// it delegates to (yield from, await), or null. Such a generator runs with
// its frame linked to the frame that was current when throw() was called, a
// Python frame, and no entry of its own on the thread's chain of handled
// exceptions, which a generator resumed by send() or next() pushes. One that
// hands on to an iterator that is not a generator stays unlinked.
_PyInterpreterFrame* frameHandingOn(PyObject* object) {
    if (!isGenerator(object)) return nullptr;
    auto* const generator = reinterpret_cast<PyGenObject*>(object);
    if (generator->gi_frame_state != FRAME_EXECUTING || generator->gi_exc_state.previous_item != nullptr) {
        return nullptr;
    }
    _PyInterpreterFrame* const frame = frameOf(generator);
    return frame->previous != nullptr ? frame : nullptr;
}

bool chainReaches(const _PyErr_StackItem* from, const _PyErr_StackItem* to) {
    for (; from != nullptr; from = from->previous_item) {
        if (from == to) return true;
    }
    return false;
}

}  // namespace

SkippedFrames::SkippedFrames(PyThreadState* thread, const Mark& mark)
    : mark_(mark),
      innermostHandling_(thread->exc_info),
      // The current frame is whole: the interpreter made it current once it
      // had linked it.
      innermostIsGenerator_(thread->current_frame != mark.frame && thread->current_frame != nullptr &&
                            thread->current_frame->owner == FRAME_OWNED_BY_GENERATOR) {
    // Each chunk below the newest stood at its recorded top when the next one
    // was pushed; the first chunk of a thread keeps its first slot empty.
    PyObject** end = thread->datastack_top;
    for (_PyStackChunk* at = thread->datastack_chunk; at != nullptr; at = at->previous) {
        const bool marked = at == mark.chunk;
        spans_.push_back({marked ? mark.top : &at->data[at->previous == nullptr ? 1 : 0], end});
        if (marked || at->previous == nullptr) break;
        end = &at->previous->data[at->previous->top];
    }
}

// Only frames on the data stack are read, each whole: its code and frame
// object are set before any Python code can run on top of it.
template <typename Visit>
void SkippedFrames::forEachFrame(Visit visit) const {
    for (const Span& span : spans_) {
        for (PyObject** at = span.begin; at < span.end;) {
            auto* const frame = reinterpret_cast<_PyInterpreterFrame*>(at);
            const PyCodeObject* const code = codeOf(frame);
            if (code == nullptr || code->co_framesize <= 0) break;
            visit(frame, *code);
            at += code->co_framesize;
        }
    }
}

void SkippedFrames::detach() const {
    forEachFrame([](_PyInterpreterFrame* frame, const PyCodeObject& code) { detachFrameObject(frame, code); });
    Frames detached = detachGeneratorsWithEntries();
    if (!detached.empty() || innermostIsGenerator_ || reenteredFromC()) {
        detachGeneratorsHandingOn(std::move(detached));
    }
}

// A generator that was running among the skipped frames stays running for
// good (resuming or closing it raises ValueError) and keeps its frame, whose
// caller is a skipped frame or the C stack below: it gets none. A generator
// that starts running pushes its own entry onto the thread's chain of handled
// exceptions and pops it as it yields or returns, so the entries above the
// marked one are those of the generators still running there, and none of
// the caller's. No frame's caller is followed to find them: a frame pushed and
// not yet linked names a stale one, and the interpreter's entry frames lay on
// C stack that the handler has reused.
SkippedFrames::Frames SkippedFrames::detachGeneratorsWithEntries() const {
    Frames detached;
    if (!chainReaches(innermostHandling_, mark_.handling)) return detached;
    for (_PyErr_StackItem* item = innermostHandling_; item != mark_.handling;) {
        _PyErr_StackItem* const below = item->previous_item;
        if (PyGenObject* const generator = generatorOf(item)) {
            detached.push_back(frameOf(generator));
            detached.back()->previous = nullptr;
            item->previous_item = nullptr;  // as its yield would have left it
        }
        item = below;
    }
    return detached;
}

// A generator whose throw() hands the exception on to the generator it
// delegates to (yield from, await; a cancelled asyncio task's coroutines do)
// runs linked to the frame that called throw(), with no entry of its own.
// Only entry frames on the C stack that the exception unwound name it, so it
// is looked for among all the generators the collector tracks: one handing on
// whose caller was skipped. That takes time in proportion to the objects
// there, so it is done only where such a generator may be. Whatever the
// throw() handed on to ran as a generator with an entry, or as Python code
// called from C, or threw from C with that generator's frame current; and
// unless the throw() was the very C function the call made, the code that
// called it was Python code called from C too.
void SkippedFrames::detachGeneratorsHandingOn(Frames detached) const {
    Frames handingOn;
    PyUnstable_GC_VisitObjects(
        [](PyObject* object, void* frames) {
            if (_PyInterpreterFrame* const frame = frameHandingOn(object)) {
                static_cast<Frames*>(frames)->push_back(frame);
            }
            return 1;
        },
        &handingOn);
    // Each is linked to the frame that called its throw(), which may be
    // another of them.
    for (bool found = true; found;) {
        found = false;
        for (_PyInterpreterFrame*& frame : handingOn) {
            if (frame == nullptr || !skipped(frame->previous, detached)) continue;
            frame->previous = nullptr;
            detached.push_back(frame);
            frame = nullptr;
            found = true;
        }
    }
}

// Whether Python code among the skipped frames was called from C below
// another skipped frame: more than one of them (the method itself may be
// one) names an entry frame on the C stack the call pushed as its caller. The
// callers are compared, never followed. A wrong yes costs a search, no more.
bool SkippedFrames::reenteredFromC() const {
    // The stack grows down, on every platform the module is built for: what
    // the call pushed lies below the frame that made it, within the range the
    // stack may take.
    const auto cFrame = reinterpret_cast<std::uintptr_t>(mark_.cFrame);
    const std::uintptr_t mayTakeLowest = ThreadStack::current().lowest;
    std::vector<std::uintptr_t> callers;
    forEachFrame([&](const _PyInterpreterFrame* frame, const PyCodeObject&) {
        const auto caller = reinterpret_cast<std::uintptr_t>(frame->previous);
        if (mayTakeLowest <= caller && caller < cFrame) callers.push_back(caller);
    });
    if (callers.size() < 2) return false;
    // Under no stack limit that range reaches down into the heap, where
    // generators' frames lie; what is mapped as stack holds only stack.
    const std::uintptr_t lowest = ThreadStack::mapped(*std::min_element(callers.begin(), callers.end())).lowest;
    return std::count_if(callers.begin(), callers.end(), [&](std::uintptr_t caller) { return lowest <= caller; }) > 1;
}

// Whether the Python frame `frame` was left by the call: a frame on the data
// stack above the mark, a generator's already cut off, or the caller's own
// frame, which no generator handing on since before the call names (that
// generator would be the current frame instead).
bool SkippedFrames::skipped(const _PyInterpreterFrame* frame, const Frames& detached) const {
    const auto* const at = reinterpret_cast<PyObject* const*>(frame);
    for (const Span& span : spans_) {
        if (span.begin <= at && at < span.end) return true;
    }
    return frame == mark_.frame || std::find(detached.begin(), detached.end(), frame) != detached.end();
}

}  // namespace tarvo::python

// ThreadStateMark: a thread's interpreter state, marked before a call into Python and put back when a C++ exception skipped its frames.
// Tested by tests/python/test_cpp_exceptions.py.
#include "module/module_source.h"

#include "bindings/thread_state_mark.h"

#include "bindings/skipped_frames.h"

namespace tarvo::python {

ThreadStateMark::ThreadStateMark(PyThreadState* thread, const void* cFrame)
    : thread_(thread),
      cDepthLeft_(thread->c_recursion_remaining),
      pythonDepth_(pythonDepth()),
      tracing_(thread->tracing),
      tracedEvent_(thread->what_event),
      frame_(thread->current_frame),
      chunk_(thread->datastack_chunk),
      top_(thread->datastack_top),
      limit_(thread->datastack_limit),
      context_(thread->context),
      handling_(thread->exc_info),
      cFrame_(cFrame),
      handled_(pybind11::reinterpret_borrow<pybind11::object>(handling_->exc_value)) {}

bool ThreadStateMark::changed() const {
    return thread_->current_frame != frame_ || dataStackMoved() || thread_->exc_info != handling_ ||
           thread_->c_recursion_remaining != cDepthLeft_ || pythonDepth() != pythonDepth_ ||
           thread_->tracing != tracing_ || (context_ != nullptr && thread_->context != context_);
}

// A thread's first frame makes its first chunk, which its return keeps, and
// leaves its top at the chunk's start: where a thread with none stood.
bool ThreadStateMark::dataStackMoved() const {
    const _PyStackChunk* const chunk = thread_->datastack_chunk;
    if (chunk_ == nullptr && chunk != nullptr) {
        return chunk->previous != nullptr || thread_->datastack_top != &chunk->data[1];
    }
    return chunk != chunk_ || thread_->datastack_top != top_;
}

// sys.setrecursionlimit rewrites every thread's count of calls left as the
// new limit less the thread's depth.
int ThreadStateMark::pythonDepth() const {
    return thread_->py_recursion_limit - thread_->py_recursion_remaining;
}

void ThreadStateMark::restore() {
    thread_->c_recursion_remaining = cDepthLeft_;
    thread_->py_recursion_remaining = thread_->py_recursion_limit - pythonDepth_;
    thread_->tracing = tracing_;
    thread_->what_event = tracedEvent_;
    // The skipped frames are found from the state the exception left.
    restoreDataStack();
    thread_->current_frame = frame_;
    // Last: releasing the contexts the skipped code entered and the exception
    // it was handling may run finalisers, which need the rest of the state
    // whole.
    restoreContext();
    restoreHandledException();
}

void ThreadStateMark::restoreDataStack() {
    SkippedFrames(thread_, {frame_, chunk_, top_, handling_, cFrame_}).detach();
    // Chunks that the skipped frames pushed go back to the allocator the
    // interpreter took them from, as their frames' returns would have given
    // them; left behind, the next return into the marked chunk would pair its
    // top with their limit.
    PyObjectArenaAllocator arena;
    PyObject_GetArenaAllocator(&arena);
    for (_PyStackChunk* chunk = thread_->datastack_chunk; chunk != chunk_ && chunk != nullptr;) {
        _PyStackChunk* const below = chunk->previous;
        arena.free(arena.ctx, chunk, chunk->size);
        chunk = below;
    }
    thread_->datastack_chunk = chunk_;
    thread_->datastack_top = top_;
    thread_->datastack_limit = limit_;
}

void ThreadStateMark::restoreContext() {
    // Leaves the contexts the skipped frames entered, innermost first, as
    // their Context.run would have. A thread with none when marked may have
    // made its first since; leaving stops there, at one never entered.
    while (thread_->context != context_ && thread_->context != nullptr) {
        if (PyContext_Exit(thread_->context) < 0) {
            PyErr_Clear();
            return;
        }
    }
}

void ThreadStateMark::restoreHandledException() {
    // A generator that was running when the exception passed had made its own
    // entry the thread's.
    thread_->exc_info = handling_;
    PyObject* const left = handling_->exc_value;
    if (left == handled_.ptr()) return;
    // An `except` block moved the entry's reference to its frame's stack,
    // where it stays; the entry takes the one held here instead.
    handling_->exc_value = handled_.release().ptr();
    Py_XDECREF(left);
}

}  // namespace tarvo::python

// parkEndedThread: where a thread the interpreter ends at its exit stays.
// Tested by tests/python/test_registry_threads.py, test_blocking_work.py (exit while calls run) and test_cpp_exceptions.py.
#pragma once

namespace tarvo::python {

// Called from a handler that caught the unwind with which the interpreter ends
// a daemon thread at its exit (a thread that wanted the lock back from an
// interpreter shutting down). That unwind is no C++ exception: libstdc++ lets
// a handler rethrow it, libc++abi raises it again as an exception nothing
// catches, and neither lets a handler swallow it. So the thread stops here,
// for good, and the process exits without waiting for it.
[[noreturn]] void parkEndedThread();

// Called from a catch-all that may also see C++ exceptions: parks the thread
// when the handler caught that unwind, and returns for an exception. The
// unwind has no exception object, which is how it is told apart: a handler
// that names its type binds a reference to nothing, which the sanitizers
// report.
void parkIfEndedThread();

}  // namespace tarvo::python

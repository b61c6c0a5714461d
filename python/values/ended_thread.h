// parkEndedThread: where a thread the interpreter ends at its exit stays.
// Tested by tests/python/test_registry_threads.py and test_blocking_work.py (exit while calls run).
#pragma once

namespace tarvo::python {

// Called from a handler that caught the unwind with which the interpreter ends
// a daemon thread at its exit (a thread that wanted the lock back from an
// interpreter shutting down). That unwind is no C++ exception: libstdc++ lets
// a handler rethrow it, libc++abi raises it again as an exception nothing
// catches, and neither lets a handler swallow it. So the thread stops here,
// for good, and the process exits without waiting for it.
[[noreturn]] void parkEndedThread();

}  // namespace tarvo::python

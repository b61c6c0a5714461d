// parkEndedThread: where a thread the interpreter ends at its exit stays.
// Tested by tests/python/test_registry_threads.py, test_blocking_work.py (exit while calls run) and test_cpp_exceptions.py.
#include "module/module_source.h"

#include "values/ended_thread.h"

#include <exception>

#include <unistd.h>

namespace tarvo::python {

void parkEndedThread() {
    for (;;) ::pause();
}

void parkIfEndedThread() {
    if (!std::current_exception()) parkEndedThread();
}

}  // namespace tarvo::python

// parkEndedThread: where a thread the interpreter ends at its exit stays.
// Tested by tests/python/test_registry_threads.py and test_blocking_work.py (exit while calls run).
#include "module/module_source.h"

#include "values/ended_thread.h"

#include <unistd.h>

namespace tarvo::python {

void parkEndedThread() {
    for (;;) ::pause();
}

}  // namespace tarvo::python

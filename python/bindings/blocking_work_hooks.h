// BlockingWorkHooks: the interpreter lock let go while the core waits on the file system.
// Tested by tests/python/test_blocking_work.py.
#pragma once

// Calls into the core hold the interpreter lock from start to end
// (bindings/core_call.h), so the short in-memory walks pay nothing for it.
// The stretches where the core may wait or take long (listing directories,
// reading and parsing schema files) are marked with tarvo::BlockingWork and
// touch nothing another thread can reach; around those the lock goes to the
// other Python threads. When the call takes the lock back it carries on as it
// does after running a Python functor: other threads may have called into the
// core meanwhile, on the same resolver and registry too.
namespace tarvo::python {

class BlockingWorkHooks {
public:
    // Sets the core's hooks; once, when the module is made.
    static void install();
};

}  // namespace tarvo::python

// withoutInterpreterLock: core work run with the interpreter lock released.
// Tested by tests/python/test_resolver.py and test_registry_races.py.
#pragma once

#include <cxxabi.h>

#include <type_traits>

#include <pybind11/pybind11.h>

namespace tarvo::python {

// Runs `work` with the interpreter lock released and takes the lock back
// afterwards, also when `work` throws. Taking it back is an ordinary call
// rather than a destructor's: on a daemon thread that comes back while the
// interpreter shuts down, the interpreter ends the thread by unwinding its
// stack, which a destructor (implicitly noexcept) turns into a process abort.
template <typename Work>
decltype(auto) withoutInterpreterLock(Work&& work) {
    PyThreadState* state = PyEval_SaveThread();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            PyEval_RestoreThread(state);
        } else {
            auto result = work();
            PyEval_RestoreThread(state);
            return result;
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        PyEval_RestoreThread(state);
        throw;
    }
}

}  // namespace tarvo::python

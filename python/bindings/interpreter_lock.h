// withoutInterpreterLock: core work run with the interpreter lock released;
// PythonCall: the lock and the references of one call from the core into Python.
// Tested by tests/python/test_resolver.py and test_registry_races.py.
#pragma once

#include <cxxabi.h>

#include <deque>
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

// The interpreter lock and the Python references of one call from the core
// into Python. A daemon thread that needs the lock back while the interpreter
// shuts down is ended by an unwind that nothing can stop, and it holds no lock
// then: its references are forgotten rather than released, since releasing the
// last one would free an object with no interpreter to free it in.
class PythonCall {
public:
    PythonCall() : state_(PyGILState_Ensure()) {}
    PythonCall(const PythonCall&) = delete;
    PythonCall& operator=(const PythonCall&) = delete;

    ~PythonCall() {
        if (!PyGILState_Check()) {
            for (pybind11::object& object : held_) object.release();
            return;
        }
        held_.clear();
        PyGILState_Release(state_);
    }

    // Keeps `object` until the call ends.
    const pybind11::object& hold(pybind11::object object) {
        held_.push_back(std::move(object));
        return held_.back();
    }

    // `method(*arguments)`, with no temporaries of its own on the stack.
    const pybind11::object& call(const pybind11::object& method, const pybind11::object& arguments) {
        PyObject* result = PyObject_Call(method.ptr(), arguments.ptr(), nullptr);
        if (result == nullptr) throw pybind11::error_already_set();
        return hold(pybind11::reinterpret_steal<pybind11::object>(result));
    }

private:
    PyGILState_STATE state_;
    std::deque<pybind11::object> held_;  // stable references while it grows
};

}  // namespace tarvo::python

// PythonCall: the interpreter lock and the references of one call from the core into Python.
// Tested by tests/python/test_python_functor.py, test_registry_races.py and test_cpp_exceptions.py.
#pragma once

#include <deque>

#include <pybind11/pybind11.h>

namespace tarvo::python {

// Whether this thread holds the interpreter lock. PyGILState_Check answers
// yes for every thread once the interpreter shuts down, when a daemon thread
// unwinding without the lock must not release a reference.
inline bool holdsInterpreterLock() { return PyThreadState_GetUnchecked() != nullptr; }

// The interpreter lock and the Python references of one call from the core
// into Python. A daemon thread that needs the lock back while the interpreter
// shuts down is ended by an unwind. From inside the Python code it calls, the
// thread stays where it is (`call`); elsewhere (taking the lock) the unwind
// passes, and the thread holds no lock then: its references are forgotten
// rather than released, since releasing the last one would free an object with
// no interpreter to free it in.
class PythonCall {
public:
    PythonCall() : state_(PyGILState_Ensure()) {}
    PythonCall(const PythonCall&) = delete;
    PythonCall& operator=(const PythonCall&) = delete;

    ~PythonCall() {
        if (!holdsInterpreterLock()) {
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
    // Its failures are Python errors (error_already_set), whatever the method
    // threw: a C++ exception that an extension lets out through the
    // interpreter becomes a SystemError.
    const pybind11::object& call(const pybind11::object& method, const pybind11::object& arguments);

private:
    PyGILState_STATE state_;
    std::deque<pybind11::object> held_;  // stable references while it grows
};

}  // namespace tarvo::python

// PythonCall: the interpreter lock and the references of one call from the core into Python.
// Tested by tests/python/test_python_functor.py, test_registry_races.py and test_cpp_exceptions.py.
#pragma once

#include <deque>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>

namespace tarvo::python {

// Whether this thread holds the interpreter lock. PyGILState_Check answers
// yes for every thread once the interpreter shuts down, when a daemon thread
// unwinding without the lock must not release a reference.
inline bool holdsInterpreterLock() { return PyThreadState_GetUnchecked() != nullptr; }

// The interpreter lock and the Python references of one call from the core
// into Python. A daemon thread that needs the lock back while the interpreter
// shuts down is ended by an unwind. From inside the Python code it runs, the
// thread stays where it is (`run`); elsewhere (taking the lock) the unwind
// passes, and the thread holds no lock then: its references are forgotten
// rather than released, since releasing the last one would free an object with
// no interpreter to free it in.
//
// All the Python code of the call runs inside `run`: the method's lookup, the
// making of its arguments, the method and the conversion of what it returned.
// A C++ exception that an extension lets out through the interpreter anywhere
// there fails the call with a SystemError, the thread's interpreter state put
// back as it was before.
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

    // What a method returned, and how it becomes the call's result.
    template <typename Convert>
    struct Returned {
        using Result = std::invoke_result_t<Convert&, const pybind11::object&>;
        const pybind11::object* object;  // null with the method's Python error set
        Convert convert;
    };

    // The result of the method call that `steps()` makes (`call`), converted.
    // A Python error of the method is raised (error_already_set) once the
    // steps are left; their other failures propagate as they are. A C++
    // exception that the interpreter let through raises SystemError, naming
    // the exception's type and, for a std::exception, its text.
    template <typename Steps>
    auto run(Steps steps) -> typename std::invoke_result_t<Steps&>::Result {
        typename std::invoke_result_t<Steps&>::Result result{};
        auto body = [&] {
            auto returned = steps();
            if (returned.object == nullptr) return false;
            result = returned.convert(*returned.object);
            return true;
        };
        if (!runMarked(&invoke<decltype(body)>, &body)) throw pybind11::error_already_set();
        return result;
    }

    // `method(*arguments)`, to be converted by `convert`: the last of the
    // steps of `run`.
    template <typename Convert>
    Returned<Convert> call(const pybind11::object& method, const pybind11::object& arguments, Convert convert) {
        return {callMethod(method, arguments), convert};
    }

private:
    template <typename Body>
    static bool invoke(void* body) {
        return (*static_cast<Body*>(body))();
    }

    // Out of line, and returning rather than throwing, so that the error the
    // caller then throws meets neither the mark's cleanup nor the handlers of
    // a C++ exception: either would make the unwinder work longer on every
    // failing call.
    bool runMarked(bool (*body)(void*), void* context);
    const pybind11::object* callMethod(const pybind11::object& method, const pybind11::object& arguments);

    PyGILState_STATE state_;
    std::deque<pybind11::object> held_;  // stable references while it grows
    // Inside the method: whatever C++ exception comes out was let through by
    // the interpreter, even one that changed nothing of the thread's state.
    bool calling_ = false;
};

}  // namespace tarvo::python

// PythonCall: the interpreter lock and the references of one call from the core into Python.
// Tested by tests/python/test_python_functor.py, test_registry_races.py and test_cpp_exceptions.py.
#include "module/module_source.h"

#include "bindings/python_call.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include <cxxabi.h>

#include "bindings/thread_state_mark.h"
#include "values/ended_thread.h"

namespace tarvo::python {
namespace {

// The name `type` has in the source, where the C++ library can tell it.
std::string sourceName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : type.name();
}

// Raises SystemError for the C++ exception being handled, as the interpreter
// does for other breaches of its calling contract: it names the exception's
// type and, for a std::exception, its text.
void raiseThrownThrough() {
    std::string message = "C++ exception ";
    try {
        throw;
    } catch (const std::exception& error) {
        message += sourceName(typeid(error));
        message += " thrown through the Python interpreter";
        if (*error.what() != '\0') {
            message += ": ";
            message += error.what();
        }
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        message += type != nullptr ? sourceName(*type) : "of unknown type";
        message += " thrown through the Python interpreter";
    }
    // A text that is not UTF-8 still makes the error, not a decoding error.
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (text != nullptr) {
        PyErr_SetObject(PyExc_SystemError, text);
        Py_DECREF(text);
    }
}

// Takes the interpreter lock back for a C++ exception that an extension threw
// without it, between Py_BEGIN_ALLOW_THREADS and its end, as that end would
// have.
void retakeLock(PyThreadState* thread) {
    if (PyThreadState_GetUnchecked() != nullptr) return;
    try {
        PyEval_RestoreThread(thread);
    } catch (...) {
        parkEndedThread();
    }
}

}  // namespace

[[gnu::noinline]] bool PythonCall::runMarked(bool (*body)(void*), void* context) {
    PyThreadState* const thread = PyThreadState_Get();
    ThreadStateMark mark(thread, __builtin_frame_address(0));
    try {
        return body(context);
    } catch (...) {
        // The unwind that ends the thread, which not every C++ runtime lets a
        // handler above the core rethrow or swallow, goes no further.
        parkIfEndedThread();
        retakeLock(thread);
        // The steps' own failures pass as they are, the interpreter's state
        // whole after them; so does a C++ exception from C code that the
        // lookup or the conversion reached with no bookkeeping of the
        // interpreter's between, which leaves nothing to put back.
        if (!calling_ && !mark.changed()) throw;
        calling_ = false;
        // A C++ exception from an extension that breaks the interpreter's
        // contract (or from code it reached through ctypes) fails this call
        // alone. The Python frames it skipped left the thread's state as it
        // was at the throw; the caller goes on from the state it called with.
        mark.restore();
        raiseThrownThrough();
        return false;
    }
}

const pybind11::object* PythonCall::callMethod(const pybind11::object& method,
                                               const pybind11::object& arguments) {
    calling_ = true;
    PyObject* const result = PyObject_Call(method.ptr(), arguments.ptr(), nullptr);
    calling_ = false;
    if (result == nullptr) return nullptr;
    return &hold(pybind11::reinterpret_steal<pybind11::object>(result));
}

}  // namespace tarvo::python

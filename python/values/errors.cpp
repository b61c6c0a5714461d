// The Python errors of the module: the cast error, the raised errors of the conversions and the
// translator of the core's exceptions. Tested by tests/python/test_errors.py.
#include "module/module_source.h"

#include "values/errors.h"

#include <exception>
#include <new>
#include <stdexcept>

namespace py = pybind11;

namespace tarvo::python {
namespace {

template <typename Exception>
bool isA(const std::exception& raised) {
    return dynamic_cast<const Exception*>(&raised) != nullptr;
}

// Which Python exception a core exception becomes: the first row whose C++
// type the exception is an instance of, RuntimeError when none is. The same
// mapping as the binding library's standard translation, in its order.
struct CoreExceptionRow {
    bool (*matches)(const std::exception&);
    PyObject* const* pythonType;
};

constexpr CoreExceptionRow kCoreExceptions[] = {
    {isA<std::bad_alloc>, &PyExc_MemoryError},
    {isA<std::domain_error>, &PyExc_ValueError},
    {isA<std::invalid_argument>, &PyExc_ValueError},
    {isA<std::length_error>, &PyExc_ValueError},
    {isA<std::out_of_range>, &PyExc_IndexError},
    {isA<std::range_error>, &PyExc_ValueError},
    {isA<std::overflow_error>, &PyExc_OverflowError},
};

PyObject* pythonTypeOf(const std::exception& raised) {
    for (const CoreExceptionRow& row : kCoreExceptions) {
        if (row.matches(raised)) {
            return *row.pythonType;
        }
    }
    return PyExc_RuntimeError;
}

// The binding library's own errors (a Python error carried through C++, the
// cast error and its other built-in errors) set themselves; they are handed
// on to its standard translation, as is anything not derived from
// std::exception. handle_nested_exception and raise_err are the library's
// own steps for any std::exception, alike in 2.10 and 3.x.
void translateCoreException(std::exception_ptr raised) {
    try {
        std::rethrow_exception(raised);
    } catch (const py::error_already_set&) {
        throw;
    } catch (const py::builtin_exception&) {
        throw;
    } catch (const std::exception& error) {
        py::detail::handle_nested_exception(error, raised);
        py::detail::raise_err(pythonTypeOf(error), error.what());
    }
}

}  // namespace

void registerErrorTranslators() {
    py::register_local_exception_translator(&translateCoreException);
}

py::cast_error castError(py::handle object) {
    return py::cast_error("Unable to cast Python instance of type " +
                          static_cast<std::string>(py::str(py::type::handle_of(object))) +
                          " to C++ type '?' (#define PYBIND11_DETAILED_ERROR_MESSAGES or compile "
                          "in debug mode for details)");
}

void nestingTooDeep() {
    PyErr_SetString(PyExc_RecursionError, "maximum nesting depth exceeded while converting a value");
    throw py::error_already_set();
}

void missingKey(const std::string& key) {
    PyObject* text = PyUnicode_DecodeUTF8(key.data(), static_cast<Py_ssize_t>(key.size()), "strict");
    if (text == nullptr) {
        PyErr_Clear();
        text = PyBytes_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size()));
    }
    if (text != nullptr) {
        PyErr_SetObject(PyExc_KeyError, text);
        Py_DECREF(text);
    }
    throw py::error_already_set();
}

}  // namespace tarvo::python

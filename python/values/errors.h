// How every failure surfaces in Python: the table of exception types and texts, the cast error, and
// the translator of the core's exceptions. Tested by tests/python/test_errors.py.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

// The table. Resolution outcomes are no failures: they travel as the
// ResolverStatus flags of the result records and raise nothing.
//
//   Failure                                   Python exception     Text
//   ----------------------------------------  -------------------  ---------------------------------------------
//   arguments that match no overload of a     TypeError            the binding library's "incompatible function
//   bound function, None for a record or                           arguments", listing the accepted signatures
//   component object included
//   a value that a conversion inside a bound  RuntimeError         castError below: "Unable to cast Python
//   body cannot take                                               instance of type <class ...> to C++ type '?' ..."
//   a value nested deeper than the            RecursionError       "maximum nesting depth exceeded while
//   conversions allow                                              converting a value" (nestingTooDeep below)
//   core text that is not valid UTF-8         UnicodeDecodeError   Python's own, from the strict decoding
//   a Box key that is not there               KeyError             the key; as bytes when it is not valid UTF-8
//   a segment that would be its own           ValueError           "a segment cannot be its own descendant"
//   descendant
//   an interface operation that a Python      RuntimeError         "Tried to call pure virtual function
//   subclass does not define                                       \"<Interface>::<operation>\""
//   a registered Python functor called after  RuntimeError         "The Python interpreter is no longer running"
//   the interpreter has ended
//   a Python exception raised in a method     the same object      its own
//   that Python code called directly
//   a Python exception raised in a functor    none                 a failed result: "Error executing read functor "
//   that the expression evaluator runs                             or "Error executing write functor ", the
//                                                                  functor's name, ": " and the exception's text
//   the core's exceptions                     by translateCoreException (errors.cpp): std::invalid_argument (the
//                                             loader's "Schema UID '<uid>' not found"), std::domain_error,
//                                             std::length_error and std::range_error become ValueError,
//                                             std::out_of_range IndexError, std::overflow_error OverflowError,
//                                             std::bad_alloc MemoryError, any other std::exception RuntimeError;
//                                             the text is the exception's what()
//   any failure while the module initialises  ImportError          the binding library's module entry: "initialization
//                                                                  failed" with the Python error as its cause, or the
//                                                                  C++ exception's what()
//
// The pure-virtual and the ended-interpreter errors are thrown as plain
// std::runtime_error (an ended interpreter can hold no Python error) and
// become RuntimeError through the translator's last row.
namespace tarvo::python {

// Installs the translator of the core's exceptions for this module's
// functions only; other modules in the process keep their own. Runs first
// in the module initialisation, before anything is bound.
void registerErrorTranslators();

// The error for a Python object that a conversion cannot take. The binding
// library's own text leaves out the object's type in release builds; callers
// need it to see which value was refused, so every conversion reports through
// here and the wording stays the same everywhere.
pybind11::cast_error castError(pybind11::handle object);

// Raises RecursionError for a value nested deeper than a conversion goes.
[[noreturn]] void nestingTooDeep();

// Raises KeyError for a key that a Box does not hold.
[[noreturn]] void missingKey(const std::string& key);

// Loads `object` with the binding library's converter for T, implicit
// conversions allowed, and raises castError when it does not convert.
template <typename T>
pybind11::detail::make_caster<T> loadOrThrow(pybind11::handle object) {
    pybind11::detail::make_caster<T> caster;
    if (!caster.load(object, true)) {
        throw castError(object);
    }
    return caster;
}

// The converted value itself; a class type given as None raises the binding
// library's reference cast error, which makes a bound function report that
// no overload matches.
template <typename T>
T castOrThrow(pybind11::handle object) {
    auto caster = loadOrThrow<T>(object);
    return pybind11::detail::cast_op<T>(std::move(caster));
}

}  // namespace tarvo::python

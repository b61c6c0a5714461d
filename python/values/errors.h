// How every failure surfaces in Python: the table of exception types and texts, the cast error, and
// the translator of the core's exceptions. Tested by tests/python/test_errors.py and test_cpp_exceptions.py.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

// The table. Resolution outcomes are no failures: they travel as the
// ResolverStatus flags of the result records and raise nothing.
//
//   Failure                               Python exception    Text
//   ------------------------------------  ------------------  ----------------------------------------
//   arguments that match no overload,     TypeError           the binding library's "incompatible
//   None for a record or component and a                      function arguments" with the signatures
//   str that UTF-8 cannot encode included
//   a Python call that a conversion       its own             its own: dict() of a context that is no
//   makes fails                                               mapping (TypeError), a segment_limit
//                                                             shorter than two (IndexError)
//   a value that a conversion inside a    RuntimeError        castError: "Unable to cast Python
//   bound body cannot take                                    instance of type <class ...> to C++
//                                                             type '?' ..."
//   a value nested past the conversions'  RecursionError      "maximum nesting depth exceeded while
//   limit                                                     converting a value" (nestingTooDeep)
//   core text that is not valid UTF-8     UnicodeDecodeError  Python's, from the strict decoding
//   a Box key that is not there           KeyError            the key, as bytes when it is not UTF-8
//                                                             (missingKey)
//   a segment made its own descendant     ValueError          "a segment cannot be its own descendant"
//                                                             (schema_records.cpp)
//   an interface operation that a Python  RuntimeError        "Tried to call pure virtual function
//   subclass does not define                                  \"<Interface>::<operation>\""
//                                                             (trampolines.cpp)
//   a registered Python functor called    RuntimeError        "The Python interpreter is no longer
//   after the interpreter has ended                           running" (python_functor_adapter.cpp)
//   a Python exception raised in a        the same object     its own
//   method that Python code called
//   a Python exception raised in a        none                a failed result: "Error executing read
//   functor that the core's expression                        functor " or "Error executing write
//   evaluator runs                                            functor ", the name, ": ", the text
//   a C++ exception that another          SystemError, or     "C++ exception <type> thrown through the
//   extension throws through the          a failed result     Python interpreter", ": " and what() for
//   interpreter into a call from the      as above            a std::exception (python_call.cpp)
//   module into Python
//   an exception of the core              by its C++ type,    its what()
//                                         translateCoreException in errors.cpp:
//     std::invalid_argument               ValueError          the loader's "Schema UID '<uid>' not
//                                                             found"
//     std::domain_error, length_error,    ValueError
//     range_error
//     std::out_of_range                   IndexError
//     std::overflow_error                 OverflowError
//     std::bad_alloc                      MemoryError
//     any other std::exception            RuntimeError
//   any failure while the module          ImportError         the binding library's module entry:
//   initialises                                               "initialization failed" caused by the
//                                                             Python error, or the C++ what()
//
// The pure-virtual and the ended-interpreter errors are thrown as plain
// std::runtime_error (an ended interpreter can hold no Python error) and
// become RuntimeError through the translator, as any other std::exception.
//
// A C++ exception thrown through Python frames anywhere in a call from the
// module into Python (the method's lookup, its arguments, the method, the
// conversion of its result; a functor's Python code that calls the extension)
// skips their returns. Before the SystemError, the call puts the thread's
// interpreter state back as it was before it (python_call.cpp,
// thread_state_mark.cpp): current frame, data stack, depths of calls (the
// Python one against the recursion limit in force when the call ends),
// exception being handled, trace count and context of context variables;
// frame objects of the skipped frames that Python code still reaches, and the
// generators that were running among them (found on the thread's chain of
// handled exceptions, and those handing on a throw() that a skipped frame
// called, among the objects the collector tracks), are cut off from them
// (skipped_frames.cpp). A failure that skipped nothing (a lookup's
// AttributeError, a conversion's error) passes as it is, on a thread whose
// first Python frame the call ran as on any other, and after a recursion limit
// changed during the call. What the skipped frames referenced stays referenced,
// since releasing it could run code that reads them: each such throw leaves
// behind the objects only those frames held, about 0.9 KiB for one frame of a
// functor (its arguments), 1.5 KiB when it ran a generator, plus whatever
// deeper frames held in their own variables.
//
// What no restore mends, since the skipped frames' cleanup never runs and the
// throw breaks the extension's contract with the interpreter: `finally` and
// `with` blocks in them do not run (a lock taken there stays taken, an import
// under way stays half done); a garbage collection the throw interrupted
// leaves the collector stopped; a throw made with the lock let go can crash
// another thread that walks this thread's frames (sys._current_frames())
// before the lock is taken back; and a generator whose throw() C code called
// straight from the call, handing the exception on to Python code called from
// C, is not looked for and keeps the core's caller as its own.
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

// The arguments and the result of a functor call made on Python code.
// Tested by tests/python/test_python_functor.py and test_interfaces.py.
#pragma once

#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "tarvo/functor_types.h"
#include "tarvo/types.h"
#include "values/errors.h"

// The two sides of a functor call made on Python code: the arguments handed
// to a Python method, new objects holding copies, so that nothing the method
// does to them reaches the core; and the result it returns.
namespace tarvo::python {

// (inputs, outputs, context) for a Python `parse`.
pybind11::tuple parseArguments(const std::vector<InputValue>& inputs,
                               const std::vector<FunctorOutput>& outputs, const FunctorContext& context);

// (inputs, context) for a Python `format`.
pybind11::tuple formatArguments(const std::vector<InputValue>& inputs, const FunctorContext& context);

// The inputs of a bound `parse` or `format`: None stands for the empty text.
std::vector<InputValue> pythonListToInputValues(const pybind11::list& inputs);

// The record a Python method returned, taken over when nothing else refers to
// it and copied otherwise; the cast error for any other object.
template <typename Result>
Result resultFromPython(const pybind11::object& returned) {
    auto caster = loadOrThrow<Result>(returned);
    Result& held = pybind11::detail::cast_op<Result&>(caster);
    if (returned.ref_count() == 1) {
        return std::move(held);
    }
    return held;
}

}  // namespace tarvo::python

// The arguments of a functor call made on Python code, and the inputs of the bound methods.
// Tested by tests/python/test_python_functor.py and test_interfaces.py.
#include "module/module_source.h"

#include "bindings/functor_call.h"

#include <utility>

#include "values/conversions.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

// Makes a new Python list holding each input converted by inputValueToPython, in the same order.
py::list inputValuesToPython(const std::vector<InputValue>& inputs) {
    py::list values(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        values[i] = inputValueToPython(inputs[i]);
    }
    return values;
}

py::list outputsToPython(const std::vector<FunctorOutput>& outputs) {
    py::list values(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        // Casts a fresh copy of each output, so whatever the Python method does to the list or its
        // records never reaches the core's vector.
        values[i] = py::cast(FunctorOutput(outputs[i]));
    }
    return values;
}

}  // namespace

py::tuple parseArguments(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                         const FunctorContext& context) {
    py::list pythonInputs = inputValuesToPython(inputs);
    py::list pythonOutputs = outputsToPython(outputs);
    // The context goes in as a copy too; the tuple order is the argument order a Python parse
    // receives.
    return py::make_tuple(std::move(pythonInputs), std::move(pythonOutputs), FunctorContext(context));
}

// Like parseArguments without outputs, since a Python format takes only (inputs, context).
py::tuple formatArguments(const std::vector<InputValue>& inputs, const FunctorContext& context) {
    py::list pythonInputs = inputValuesToPython(inputs);
    return py::make_tuple(std::move(pythonInputs), FunctorContext(context));
}

std::vector<InputValue> pythonListToInputValues(const py::list& inputs) {
    std::vector<InputValue> values;
    values.reserve(inputs.size());
    for (const py::handle item : inputs) {
        // None is turned into the empty text here instead of going through pythonToInputValue: for
        // example, [None, 3] gives {"", 3}.
        if (item.is_none()) {
            values.emplace_back(std::string());
        } else {
            values.push_back(pythonToInputValue(item));
        }
    }
    return values;
}

}  // namespace tarvo::python

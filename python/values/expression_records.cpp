// ExpressionInput, TarvoExpression and TarvoExpressionGraph as Python classes.
// Tested by tests/python/test_expression_records.py.
#include "module/module_source.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "tarvo/expression.h"
#include "values/conversions.h"
#include "values/errors.h"
#include "values/keyword_reader.h"
#include "values/record_properties.h"
#include "values/retired_values.h"
#include "values/value_binders.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

// Python objects refer to an expression's mode and to the items of its two
// lists of records.
void followExpression(TarvoExpression& from, TarvoExpression& to) {
    // Only these three fields are followed because they are the ones bindExpression exposes by
    // reference: mode through def_readwrite, and inputs and functor_outputs through
    // defReferenceListProperty. The text fields go through defRetiringReadWrite instead.
    followMember(from.mode, to.mode);
    followElements(from.inputs, to.inputs);
    followElements(from.functor_outputs, to.functor_outputs);
}

// None empties; anything else must be a TarvoFunctorInfo (an ExternalResource
// alone is not one).
std::optional<TarvoFunctorInfo> toFunctorInfo(const py::object& value) {
    // None gives an empty optional, and functorInfoToPython turns that back into None.
    if (value.is_none()) {
        return std::nullopt;
    }
    // TarvoFunctorInfo derives from ExternalResource (see bindResources), not the other way round.
    // So a plain ExternalResource fails to load and raises castError.
    return castOrThrow<TarvoFunctorInfo>(value);
}

py::object functorInfoToPython(const std::optional<TarvoFunctorInfo>& info) {
    // An empty optional reads as None rather than as a default TarvoFunctorInfo.
    if (!info) {
        return py::none();
    }
    // A copy is cast, so the Python object does not share the expression's functor_info. Changing
    // it changes the expression only once it is assigned back.
    return py::cast(TarvoFunctorInfo(*info));
}

ExpressionInput makeExpressionInput(const py::kwargs& kwargs) {
    // Only raw, value and is_dynamic are read. Other keywords are ignored, and left-out keys keep
    // the ExpressionInput defaults.
    const KeywordReader read(kwargs);
    ExpressionInput input;
    read.text("raw", input.raw);
    // This is the same pythonToInputValue conversion that the value property's setter uses.
    read.inputValue("value", input.value);
    read.flag("is_dynamic", input.is_dynamic);
    return input;
}

// Builds nothing by parsing: functor_name and warnings stay empty.
TarvoExpression makeExpression(std::string raw, std::vector<ExpressionInput> inputs,
                               std::vector<std::string> outputs, const py::object& functorInfo,
                               std::vector<FunctorOutput> functorOutputs, ExpressionMode mode) {
    // Default construction leaves every field this function does not set at its default.
    TarvoExpression expression;
    expression.raw = std::move(raw);
    expression.inputs = std::move(inputs);
    expression.outputs = std::move(outputs);
    // Every conversion runs before the return, so a functor_info that does not convert raises and
    // no partial expression reaches Python.
    expression.functor_info = toFunctorInfo(functorInfo);
    expression.functor_outputs = std::move(functorOutputs);
    expression.mode = mode;
    return expression;
}

void bindExpressionInput(py::module_& module) {
    py::class_<ExpressionInput> cls(module, "ExpressionInput");
    // Two constructors: the no-argument form is listed first, and keyword arguments go to
    // makeExpressionInput.
    cls.def(py::init<>()).def(py::init(&makeExpressionInput));
    defRetiringReadWrite(cls, "raw", &ExpressionInput::raw);
    // Each read builds a new Python object from the stored value, so editing what the getter
    // returned does not change the input.
    cls.def_property(
           "value", [](const ExpressionInput& input) { return inputValueToPython(input.value); },
           [](ExpressionInput& input, const py::object& value) {
               // The value is converted before replaceField runs. A failing conversion therefore
               // leaves the old value in place.
               replaceField(input, input.value, pythonToInputValue(value));
           })
        .def_readwrite("is_dynamic", &ExpressionInput::is_dynamic);
}

void bindExpression(py::module_& module) {
    py::class_<TarvoExpression> cls(module, "TarvoExpression");
    // The defaults are cast to Python here, when the constructor is defined. ExpressionMode must
    // already be bound for the mode default to convert.
    cls.def(py::init<>())
        .def(py::init(&makeExpression), py::arg("raw") = "", py::arg("inputs") = std::vector<ExpressionInput>(),
             py::arg("outputs") = std::vector<std::string>(), py::arg("functor_info") = py::none(),
             py::arg("functor_outputs") = std::vector<FunctorOutput>(), py::arg("mode") = ExpressionMode::Parse);
    defRetiringReadWrite(cls, "raw", &TarvoExpression::raw);
    defRetiringReadWrite(cls, "functor_name", &TarvoExpression::functor_name);
    defReferenceListProperty(cls, "inputs", &TarvoExpression::inputs);
    defRetiringReadWrite(cls, "outputs", &TarvoExpression::outputs);
    // Reading gives a copy (see functorInfoToPython). Writing None clears the field, and any other
    // object must load as a TarvoFunctorInfo.
    cls.def_property(
        "functor_info", [](const TarvoExpression& expression) { return functorInfoToPython(expression.functor_info); },
        [](TarvoExpression& expression, const py::object& value) {
            replaceField(expression, expression.functor_info, toFunctorInfo(value));
        });
    defReferenceListProperty(cls, "functor_outputs", &TarvoExpression::functor_outputs);
    cls.def_readwrite("mode", &TarvoExpression::mode);
    defRetiringReadWrite(cls, "warnings", &TarvoExpression::warnings);
}

void bindExpressionGraph(py::module_& module) {
    py::class_<TarvoExpressionGraph> cls(module, "TarvoExpressionGraph");
    cls.def(py::init<>())
        .def(py::init([](std::vector<TarvoExpression> expressions, std::vector<std::string> inputs,
                         std::vector<std::string> outputs,
                         std::map<std::pair<int, int>, std::pair<int, int>> connections, ExpressionMode mode) {
                 // The aggregate initialiser follows the order of TarvoExpressionGraph's fields:
                 // expressions, inputs, outputs, connections, mode.
                 return TarvoExpressionGraph{std::move(expressions), std::move(inputs), std::move(outputs),
                                             std::move(connections), mode};
             }),
             py::arg("expressions") = std::vector<TarvoExpression>(), py::arg("inputs") = std::vector<std::string>(),
             py::arg("outputs") = std::vector<std::string>(),
             py::arg("connections") = std::map<std::pair<int, int>, std::pair<int, int>>(),
             py::arg("mode") = ExpressionMode::Parse);
    // followExpression is passed only here, so the records inside each listed expression are
    // followed together with it.
    defReferenceListProperty(cls, "expressions", &TarvoExpressionGraph::expressions, followExpression);
    defRetiringReadWrite(cls, "inputs", &TarvoExpressionGraph::inputs);
    defRetiringReadWrite(cls, "outputs", &TarvoExpressionGraph::outputs);
    // connections maps an (int, int) pair to an (int, int) pair, so the Python side gives a dict
    // keyed by two-int tuples.
    defRetiringReadWrite(cls, "connections", &TarvoExpressionGraph::connections);
    cls.def_readwrite("mode", &TarvoExpressionGraph::mode);
}

}  // namespace

void bindExpressionRecords(py::module_& module) {
    // The types are bound in dependency order, so each constructor's signature can name the
    // classes bound before it.
    bindExpressionInput(module);
    bindExpression(module);
    bindExpressionGraph(module);
}

}  // namespace tarvo::python

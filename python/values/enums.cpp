// The enums on the top-level module and the submodule FunctorParams.
// Tested by tests/python/test_enums.py.
#include "module/module_source.h"

#include <cstdint>

#include <pybind11/pybind11.h>

#include "module/binders.h"
#include "tarvo/types.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

// The stored value of an enum instance, or null for an instance whose value
// was never constructed: the first value slot of the binding library's
// instance layout, alike in 2.10 and 3.x.
template <typename Enum>
const Enum* storedValue(PyObject* object) {
    auto* instance = reinterpret_cast<py::detail::instance*>(object);
    return static_cast<const Enum*>(instance->get_value_and_holder().value_ptr());
}

// The ordering operators stay the bound methods of the type: looked up and
// called as Python would, NotImplemented when the type has none.
PyObject* compareThroughMethods(PyObject* left, PyObject* right, int op) {
    static const char* const kMethodNames[] = {"__lt__", "__le__", "__eq__", "__ne__", "__gt__", "__ge__"};
    PyObject* method = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(left)), kMethodNames[op]);
    if (method == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
            return nullptr;
        }
        PyErr_Clear();
        Py_RETURN_NOTIMPLEMENTED;
    }
    PyObject* result = PyObject_CallFunctionObjArgs(method, left, right, nullptr);
    Py_DECREF(method);
    return result;
}

// Same answers as the bound __eq__ and __ne__ (equal only to an instance of the
// same type holding the same value), without calling int() on both sides.
template <typename Enum>
PyObject* compareStoredValues(PyObject* left, PyObject* right, int op) {
    if (op != Py_EQ && op != Py_NE) {
        return compareThroughMethods(left, right, op);
    }
    if (Py_TYPE(left) != Py_TYPE(right)) {
        return PyBool_FromLong(op == Py_NE);
    }
    const Enum* leftValue = storedValue<Enum>(left);
    const Enum* rightValue = storedValue<Enum>(right);
    if (leftValue == nullptr || rightValue == nullptr) {
        return compareThroughMethods(left, right, op);
    }
    return PyBool_FromLong((*leftValue == *rightValue) == (op == Py_EQ));
}

// Installed once every method is bound: setting a comparison method on the
// type afterwards would put Python's own slot back.
template <typename Enum>
void compareByStoredValue(py::enum_<Enum>& type) {
    reinterpret_cast<PyTypeObject*>(type.ptr())->tp_richcompare = &compareStoredValues<Enum>;
}

void bindVerbosity(py::module_& module) {
    py::enum_<Verbosity>(module, "Verbosity", "Logging verbosity levels used by Tarvo.")
        .value("Quiet", Verbosity::Quiet)
        .value("Info", Verbosity::Info)
        .value("Flow", Verbosity::Flow)
        .value("Detail", Verbosity::Detail)
        .value("Trace", Verbosity::Trace)
        .value("QUIET", Verbosity::Quiet)
        .value("INFO", Verbosity::Info)
        .value("FLOW", Verbosity::Flow)
        .value("DETAIL", Verbosity::Detail)
        .value("TRACE", Verbosity::Trace)
        .export_values();
}

void bindSegmentFlags(py::module_& module) {
    py::enum_<SegmentFlags>(module, "SegmentFlags",
                            "Bitflags that describe lifecycle and traversal behavior for schema segments.",
                            py::arithmetic())
        .value("NONE", SegmentFlags::NONE)
        .value("DEPRECATED", SegmentFlags::DEPRECATED)
        .value("READONLY", SegmentFlags::READONLY)
        .value("PROMOTE", SegmentFlags::PROMOTE)
        .value("OMIT", SegmentFlags::OMIT)
        .value("INTERMEDIATE", SegmentFlags::INTERMEDIATE)
        .value("HAS_PARTITIONS", SegmentFlags::HAS_PARTITIONS)
        .value("FALLBACK", SegmentFlags::FALLBACK)
        .export_values()
        .def("__and__", [](SegmentFlags a, SegmentFlags b) { return a & b; }, py::is_operator())
        .def("__or__", [](SegmentFlags a, SegmentFlags b) { return a | b; }, py::is_operator())
        .def("__bool__", [](SegmentFlags flags) { return flags != SegmentFlags::NONE; });
}

// Every resolution's status is compared from Python, so equality reads the
// stored values directly.
void bindResolverStatus(py::module_& module) {
    py::enum_<ResolverStatus> type(module, "ResolverStatus",
                                   "Status flags describing the outcome of a resolver operation.",
                                   py::arithmetic());
    type.value("NONE", ResolverStatus::NONE)
        .value("SUCCESS", ResolverStatus::SUCCESS)
        .value("MISSING_TARGETS", ResolverStatus::MISSING_TARGETS)
        .value("PARTIAL", ResolverStatus::PARTIAL)
        .value("AMBIGUOUS", ResolverStatus::AMBIGUOUS)
        .value("ERROR", ResolverStatus::ERROR)
        .export_values()
        .def("__or__", [](ResolverStatus a, ResolverStatus b) { return a | b; }, py::is_operator())
        .def("__and__", [](ResolverStatus a, ResolverStatus b) { return a & b; }, py::is_operator())
        .def("__int__", [](ResolverStatus status) { return static_cast<std::uint32_t>(status); });
    compareByStoredValue(type);
}

void bindExpressionMode(py::module_& module) {
    py::enum_<ExpressionMode>(module, "ExpressionMode", "Direction of expression evaluation.")
        .value("Parse", ExpressionMode::Parse)
        .value("Format", ExpressionMode::Format)
        .value("PARSE", ExpressionMode::Parse)
        .value("FORMAT", ExpressionMode::Format)
        .export_values();
}

void bindLanguage(py::module_& module) {
    py::enum_<Language>(module, "Language", "Implementation language for externally registered resources.")
        .value("Python", Language::Python)
        .value("JavaScript", Language::JavaScript)
        .value("Other", Language::Other)
        .value("PYTHON", Language::Python)
        .value("JAVASCRIPT", Language::JavaScript)
        .value("OTHER", Language::Other)
        .export_values();
}

// Option texts of a functor output; texts, not numbers, as the functors read them.
void bindFunctorParams(py::module_& module) {
    py::module_ params = module.def_submodule("FunctorParams", "Functor output parameter constants");
    params.attr("OPTIONAL") = "?";
    params.attr("GREEDY") = "+";
    params.attr("FIRST_INDEX") = "0";
    params.attr("LAST_INDEX") = "-1";
}

}  // namespace

void bindEnums(py::module_& module) {
    bindVerbosity(module);
    bindSegmentFlags(module);
    bindResolverStatus(module);
    bindExpressionMode(module);
    bindLanguage(module);
    bindFunctorParams(module);
}

}  // namespace tarvo::python

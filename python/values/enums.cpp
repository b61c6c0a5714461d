// The enums on the top-level module and the submodule FunctorParams.
// Tested by tests/python/test_enums.py.
#include <cstdint>

#include <pybind11/pybind11.h>

#include "module/binders.h"
#include "tarvo/types.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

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

void bindResolverStatus(py::module_& module) {
    py::enum_<ResolverStatus>(module, "ResolverStatus",
                              "Status flags describing the outcome of a resolver operation.",
                              py::arithmetic())
        .value("NONE", ResolverStatus::NONE)
        .value("SUCCESS", ResolverStatus::SUCCESS)
        .value("MISSING_TARGETS", ResolverStatus::MISSING_TARGETS)
        .value("PARTIAL", ResolverStatus::PARTIAL)
        .value("AMBIGUOUS", ResolverStatus::AMBIGUOUS)
        .value("ERROR", ResolverStatus::ERROR)
        .export_values()
        .def("__or__", [](ResolverStatus a, ResolverStatus b) { return a | b; }, py::is_operator())
        .def("__and__", [](ResolverStatus a, ResolverStatus b) { return a & b; }, py::is_operator())
        .def("__int__", [](ResolverStatus status) { return static_cast<std::uint32_t>(status); });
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

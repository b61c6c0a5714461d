// The submodule tarvo.interfaces: IFunctor and ISegmenter with their bound methods.
// Tested by tests/python/test_interfaces.py.
#include "module/module_source.h"

#include <memory>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings/functor_call.h"
#include "bindings/python_functor_adapter.h"
#include "bindings/core_call.h"
#include "bindings/trampolines.h"
#include "module/binders.h"
#include "tarvo/ifunctor.h"
#include "tarvo/isegmenter.h"
#include "values/collectable.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

// Each bound method calls the virtual operation, so a built-in runs its own
// code and a Python subclass reaches its method through the trampoline.
void bindFunctorInterface(py::module_& module) {
    py::class_<IFunctor, PyIFunctor, std::shared_ptr<IFunctor>>(
        module, "IFunctor", collectable::hooks<IFunctor, &visitHandedOut, &clearHandedOut>())
        .def(py::init<>())
        .def(
            "parse",
            // Copies of the outputs and context, as in every call into the core.
            [](IFunctor& self, const py::list& inputs, std::vector<FunctorOutput> outputs, FunctorContext context) {
                const std::vector<InputValue> values = pythonListToInputValues(inputs);
                const CoreCall call;
                return self.parse(values, outputs, context);
            },
            "Execute parse operation: parse input and produce named outputs.", py::arg("inputs"),
            py::arg("outputs"), py::arg("context"))
        .def(
            "format",
            [](IFunctor& self, const py::list& inputs, FunctorContext context) {
                const std::vector<InputValue> values = pythonListToInputValues(inputs);
                const CoreCall call;
                return self.format(values, context);
            },
            "Execute format operation: take inputs and produce a single string output.", py::arg("inputs"),
            py::arg("context"));
}

void bindSegmenterInterface(py::module_& module) {
    py::class_<ISegmenter, PyISegmenter, std::shared_ptr<ISegmenter>>(module, "ISegmenter")
        .def(py::init<>())
        .def("path_pattern", &ISegmenter::pathPattern,
             "Get the regex pattern for matching paths handled by this segmenter.")
        .def("split_path", &ISegmenter::splitPath, "Split a path into segments relative to a root path.",
             py::arg("root_path"), py::arg("path"))
        .def("join_segments", &ISegmenter::joinSegments, "Join segments into a path relative to a root path.",
             py::arg("root_path"), py::arg("segments"))
        .def("matches_root", &ISegmenter::matchesRoot, "Check if path matches a root filter pattern.",
             py::arg("root_path"), py::arg("path"));
}

}  // namespace

void bindInterfaces(py::module_& module) {
    bindFunctorInterface(module);
    bindSegmenterInterface(module);
}

}  // namespace tarvo::python

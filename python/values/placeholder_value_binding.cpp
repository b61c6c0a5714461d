// PlaceholderValue as a Python class.
// Tested by tests/python/test_values.py.
#include "module/module_source.h"

#include <string>

#include <pybind11/pybind11.h>

#include "tarvo/placeholder_value.h"
#include "values/value_binders.h"

namespace py = pybind11;

namespace tarvo::python {

void bindPlaceholderValue(py::module_& module) {
    py::class_<PlaceholderValue>(module, "PlaceholderValue",
                                 "Explicit placeholder marker used during path generation.")
        .def(py::init<std::string>(), py::arg("value") = "")
        .def("value", [](const PlaceholderValue& placeholder) { return placeholder.value(); })
        .def("__str__", &PlaceholderValue::toString)
        .def("__repr__",
             [](const PlaceholderValue& placeholder) {
                 return "PlaceholderValue('" + placeholder.value() + "')";
             })
        // A marker always stands for its bare text, as it does in a formatted location.
        .def("__format__",
             [](const PlaceholderValue& placeholder, const std::string&) { return placeholder.value(); });
}

}  // namespace tarvo::python

// The binders of the value classes that bindTypes runs.
// Tested by tests/python/test_module.py.
#pragma once

#include <pybind11/pybind11.h>

// Binders of the value classes, each registering its classes on the top-level
// module; bindTypes runs them in the order the classes depend on each other.
namespace tarvo::python {

void bindPlaceholderValue(pybind11::module_& module);
void bindConfigRecords(pybind11::module_& module);
void bindResolvedValue(pybind11::module_& module);
void bindSchemaInfo(pybind11::module_& module);
void bindResultRecords(pybind11::module_& module);
void bindFunctorCallRecords(pybind11::module_& module);
void bindExpressionRecords(pybind11::module_& module);
void bindSchemaRecords(pybind11::module_& module);

}  // namespace tarvo::python

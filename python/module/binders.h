// The binders that the module initialisation runs, one per submodule and value group.
// Tested by tests/python/test_module.py.
#pragma once

#include <pybind11/pybind11.h>

// What the module initialisation runs, in this order: the enums and value
// classes on the top-level module, then one binder per submodule.
namespace tarvo::python {

void bindEnums(pybind11::module_& module);
void bindTypes(pybind11::module_& module);
void bindInterfaces(pybind11::module_& module);
void bindResolvers(pybind11::module_& module);
void bindSegmenters(pybind11::module_& module);
void bindFunctors(pybind11::module_& module);
void bindCore(pybind11::module_& module);

// Makes json.JSONEncoder write a Box as its dict; installed once per process.
void installBoxJsonHook(pybind11::module_& module);

// set_log_level on the top-level module.
void defineSetLogLevel(pybind11::module_& module);

// Makes every class bound so far refuse an object whose __init__ never ran
// (one made by __new__ alone) with TypeError, wherever its value would be used.
void refuseUnconstructedInstances();

}  // namespace tarvo::python

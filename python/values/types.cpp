// bindTypes: the value classes on the top-level module, in the order they depend on each other.
// Tested by tests/python/test_module.py.
#include "module/module_source.h"

#include "module/binders.h"
#include "values/box.h"
#include "values/value_binders.h"

namespace py = pybind11;

namespace tarvo::python {

// Box first: every class after it hands contexts out as boxes. A class is
// bound before any class whose signatures, defaults or base name it.
void bindTypes(py::module_& module) {
    bindBox(module);
    bindPlaceholderValue(module);
    bindConfigRecords(module);
    bindResolvedValue(module);
    bindSchemaInfo(module);
    bindResultRecords(module);
    bindFunctorCallRecords(module);
    bindExpressionRecords(module);
    bindSchemaRecords(module);
}

}  // namespace tarvo::python

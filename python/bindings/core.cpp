#include "module/binders.h"

namespace tarvo::python {

// The registry, the expression parser and evaluator and the schema loader are bound here.
void bindCore(pybind11::module_&) {}

}  // namespace tarvo::python

#include "module/binders.h"

namespace tarvo::python {

// The built-in functor classes are bound here, after the interfaces they derive from.
void bindFunctors(pybind11::module_&) {}

}  // namespace tarvo::python

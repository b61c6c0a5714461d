#include "module/binders.h"

namespace tarvo::python {

// The built-in segmenter classes are bound here, after the interfaces they derive from.
void bindSegmenters(pybind11::module_&) {}

}  // namespace tarvo::python

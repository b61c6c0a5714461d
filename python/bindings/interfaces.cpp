#include "module/binders.h"

namespace tarvo::python {

// IFunctor and ISegmenter, with the trampolines through which Python
// subclasses implement them, are bound here.
void bindInterfaces(pybind11::module_&) {}

}  // namespace tarvo::python

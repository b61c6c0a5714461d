/*
 * Builds a cast error worded like the binding library's release-build message, but naming the
 * Python type of the object that was refused.
 */
#include "values/cast_error.h"

#include <string>

namespace py = pybind11;

namespace tarvo::python {

py::cast_error castError(py::handle object) {
    return py::cast_error("Unable to cast Python instance of type " +
                          static_cast<std::string>(py::str(py::type::handle_of(object))) +
                          " to C++ type '?' (#define PYBIND11_DETAILED_ERROR_MESSAGES or compile "
                          "in debug mode for details)");
}

}  // namespace tarvo::python

// installBoxJsonHook: json.JSONEncoder writes a Box as its dict.
// Tested by tests/python/test_module.py.
#include "module/module_source.h"

#include "module/binders.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

constexpr const char* kSavedDefault = "_tarvo_box_default";

// A Box is written as its dict; everything else goes to the default that the
// encoder class had before, looked up at the time of the call.
py::object boxJsonDefault(const py::object& encoderClass, const py::object& boxClass,
                          const py::object& self, const py::object& obj) {
    if (py::isinstance(obj, boxClass)) {
        return obj.attr("to_dict")();
    }
    return encoderClass.attr(kSavedDefault)(self, obj);
}

}  // namespace

// The guard lives on json.JSONEncoder rather than in this module, so a second
// initialisation in the same process keeps the first hook.
void installBoxJsonHook(py::module_& module) {
    py::object encoderClass = py::module_::import("json").attr("JSONEncoder");
    if (py::hasattr(encoderClass, kSavedDefault)) {
        return;
    }
    py::object boxClass = module.attr("Box");
    encoderClass.attr(kSavedDefault) = encoderClass.attr("default");
    encoderClass.attr("default") = py::cpp_function(
        [encoderClass, boxClass](const py::object& self, const py::object& obj) {
            return boxJsonDefault(encoderClass, boxClass, self, obj);
        },
        py::name("default"), py::is_method(encoderClass), py::arg("obj"));
}

}  // namespace tarvo::python

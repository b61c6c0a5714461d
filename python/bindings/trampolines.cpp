// PyIFunctor and PyISegmenter: the trampolines behind Python subclasses of the interfaces.
// Tested by tests/python/test_interfaces.py.
#include "module/module_source.h"

#include "bindings/trampolines.h"

#include <stdexcept>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings/functor_call.h"
#include "bindings/python_call.h"
#include "values/conversions.h"
#include "values/errors.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

// The Python method that implements `name`; a method of the binding itself,
// or the base method called from the override of the same name, is none.
// The binding library remembers the classes it found without an override;
// that memory is dropped first, so a method added to the class later is seen.
// It is the internals' inactive_override_cache, keyed by (class, name) in 2.10
// and 3.x alike.
template <typename Interface>
py::function overrideOf(const Interface* self, const char* name, const char* qualifiedName) {
    const py::handle instance =
        py::detail::get_object_handle(self, py::detail::get_type_info(typeid(Interface)));
    if (instance) {
        py::detail::get_internals().inactive_override_cache.erase(
            std::make_pair(reinterpret_cast<const PyObject*>(Py_TYPE(instance.ptr())), name));
    }
    py::function method = py::get_override(self, name);
    if (!method) {
        throw std::runtime_error(std::string("Tried to call pure virtual function \"") + qualifiedName +
                                 "\"");
    }
    return method;
}

}  // namespace

ParseResult PyIFunctor::parse(const std::vector<InputValue>& inputs,
                              const std::vector<FunctorOutput>& outputs, const FunctorContext& context) {
    PythonCall call;
    return call.run([&] {
        const py::object& method = call.hold(overrideOf<IFunctor>(this, "parse", "IFunctor::parse"));
        const py::object& arguments = call.hold(parseArguments(inputs, outputs, context));
        return call.call(method, arguments, resultFromPython<ParseResult>);
    });
}

FormatResult PyIFunctor::format(const std::vector<InputValue>& inputs, const FunctorContext& context) {
    PythonCall call;
    return call.run([&] {
        const py::object& method = call.hold(overrideOf<IFunctor>(this, "format", "IFunctor::format"));
        const py::object& arguments = call.hold(formatArguments(inputs, context));
        return call.call(method, arguments, resultFromPython<FormatResult>);
    });
}

std::string PyISegmenter::pathPattern() const {
    PythonCall call;
    return call.run([&] {
        const py::object& method =
            call.hold(overrideOf<ISegmenter>(this, "pathPattern", "ISegmenter::pathPattern"));
        return call.call(method, call.hold(py::tuple()), pythonToText);
    });
}

std::vector<std::string> PyISegmenter::splitPath(const std::string& root_path,
                                                 const std::string& path) const {
    PythonCall call;
    return call.run([&] {
        const py::object& method =
            call.hold(overrideOf<ISegmenter>(this, "splitPath", "ISegmenter::splitPath"));
        const py::object& arguments =
            call.hold(py::make_tuple(textToPython(root_path), textToPython(path)));
        return call.call(method, arguments, castOrThrow<std::vector<std::string>>);
    });
}

std::string PyISegmenter::joinSegments(const std::string& root_path,
                                       const std::vector<std::string>& segments) const {
    PythonCall call;
    return call.run([&] {
        const py::object& method =
            call.hold(overrideOf<ISegmenter>(this, "joinSegments", "ISegmenter::joinSegments"));
        const py::object& arguments = call.hold(py::make_tuple(textToPython(root_path), py::cast(segments)));
        return call.call(method, arguments, pythonToText);
    });
}

bool PyISegmenter::matchesRoot(const std::string& root_path, const std::string& path) const {
    PythonCall call;
    return call.run([&] {
        const py::object& method =
            call.hold(overrideOf<ISegmenter>(this, "matchesRoot", "ISegmenter::matchesRoot"));
        const py::object& arguments =
            call.hold(py::make_tuple(textToPython(root_path), textToPython(path)));
        return call.call(method, arguments, castOrThrow<bool>);
    });
}

}  // namespace tarvo::python

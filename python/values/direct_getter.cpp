// DirectGetter: read-only properties that Python calls without the binding library's dispatch.
// Tested by tests/python/test_records.py.
#include "values/direct_getter.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace py = pybind11;

namespace tarvo::python {
namespace {

// Everything the fast getter needs, owned by the function object through a
// capsule, as the binding library keeps its own function records.
struct GetterState {
    PyMethodDef method{};
    std::string name;
    std::string doc;
    py::object bound;
    py::object recordClass;
    const py::detail::type_info* recordInfo = nullptr;
    DirectGetter::Read read;
};

// The record held by `object`, or null when the bound getter must answer.
const void* recordOf(PyObject* object, const GetterState& state) {
    if (!PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(state.recordClass.ptr()))) {
        return nullptr;
    }
    auto* instance = reinterpret_cast<py::detail::instance*>(object);
    return instance->get_value_and_holder(state.recordInfo, false).value_ptr();
}

PyObject* getDirectly(PyObject* capsule, PyObject* object) {
    const auto* state = static_cast<const GetterState*>(PyCapsule_GetPointer(capsule, nullptr));
    if (state == nullptr) {
        return nullptr;
    }
    if (const void* record = recordOf(object, *state)) {
        try {
            return state->read(record).release().ptr();
        } catch (...) {
            // The bound getter fails the same way and raises its own error.
            PyErr_Clear();
        }
    }
    return PyObject_CallOneArg(state->bound.ptr(), object);
}

// The bound getter's name and docstring, as the binding library wrote them.
void copyDescription(GetterState& state) {
    if (!PyCFunction_Check(state.bound.ptr())) {
        throw std::runtime_error("a direct getter needs a bound getter to stand in front of");
    }
    const PyMethodDef* bound = reinterpret_cast<PyCFunctionObject*>(state.bound.ptr())->m_ml;
    state.name = bound->ml_name != nullptr ? bound->ml_name : "";
    state.doc = bound->ml_doc != nullptr ? bound->ml_doc : "";
    state.method.ml_name = state.name.c_str();
    state.method.ml_meth = reinterpret_cast<PyCFunction>(&getDirectly);
    state.method.ml_flags = METH_O;
    state.method.ml_doc = bound->ml_doc != nullptr ? state.doc.c_str() : nullptr;
}

}  // namespace

void DirectGetter::install(py::handle cls, const char* name, const std::type_info& record, Read read) {
    const py::object property = cls.attr(name);
    auto state = std::make_unique<GetterState>();
    state->bound = property.attr("fget");
    state->recordClass = py::reinterpret_borrow<py::object>(cls);
    state->recordInfo = py::detail::get_type_info(record, true);
    state->read = std::move(read);
    copyDescription(*state);
    PyObject* module = reinterpret_cast<PyCFunctionObject*>(state->bound.ptr())->m_module;

    GetterState* owned = state.get();
    const py::capsule owner(owned, [](void* held) { delete static_cast<GetterState*>(held); });
    state.release();
    const auto getter =
        py::reinterpret_steal<py::object>(PyCFunction_NewEx(&owned->method, owner.ptr(), module));
    if (!getter) {
        throw py::error_already_set();
    }
    const py::handle propertyType(reinterpret_cast<PyObject*>(&PyProperty_Type));
    cls.attr(name) = propertyType(getter, py::none(), py::none(), property.attr("__doc__"));
}

}  // namespace tarvo::python

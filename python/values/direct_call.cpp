// DirectCall: properties and methods that Python calls without the binding library's dispatch.
// Tested by tests/python/test_records.py, test_resolver.py and test_registry_threads.py (a thread ended at exit).
#include "module/module_source.h"

#include "values/direct_call.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "values/ended_thread.h"

namespace py = pybind11;

// From the binding library's internals, alike in 2.10 and 3.x: get_type_info
// and instance::get_value_and_holder to reach an object's value, and the
// exception translators of the module (local internals) and of every module
// (internals), applied in that order by apply_exception_translators as the
// library's own dispatch does.
namespace tarvo::python {
namespace {

// Everything a fast function needs, owned by the function object through a
// capsule, as the binding library keeps its own function records.
struct DirectState {
    PyMethodDef method{};
    std::string name;
    std::string doc;
    py::object bound;
    py::object ownerClass;
    const py::detail::type_info* ownerInfo = nullptr;
    DirectCall::Read read;
    DirectCall::Call call;
    std::vector<const char*> parameters;
    size_t required = 0;
};

const DirectState* stateOf(PyObject* capsule) {
    return static_cast<const DirectState*>(PyCapsule_GetPointer(capsule, nullptr));
}

// The C++ object held by `object`, or null when the bound function must answer.
void* heldBy(PyObject* object, const DirectState& state) {
    if (!PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(state.ownerClass.ptr()))) {
        return nullptr;
    }
    auto* instance = reinterpret_cast<py::detail::instance*>(object);
    return instance->get_value_and_holder(state.ownerInfo, false).value_ptr();
}

PyObject* getDirectly(PyObject* capsule, PyObject* object) {
    const DirectState* state = stateOf(capsule);
    if (state == nullptr) {
        return nullptr;
    }
    if (const void* record = heldBy(object, *state)) {
        try {
            return state->read(record).release().ptr();
        } catch (...) {
            parkIfEndedThread();
            // The bound getter fails the same way and raises its own error.
            PyErr_Clear();
        }
    }
    return PyObject_CallOneArg(state->bound.ptr(), object);
}

// Fills one slot per parameter from the call's arguments; false for any call
// the bound method must judge (too many, unknown or repeated names, a
// required parameter missing).
bool placeArguments(const DirectState& state, PyObject* const* args, Py_ssize_t positional,
                    PyObject* kwnames, PyObject** slots) {
    const size_t count = state.parameters.size();
    if (positional < 0 || static_cast<size_t>(positional) > count) {
        return false;
    }
    for (Py_ssize_t i = 0; i < positional; ++i) {
        slots[i] = args[i];
    }
    const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* name = PyTuple_GET_ITEM(kwnames, k);
        size_t slot = 0;
        while (slot < count && PyUnicode_CompareWithASCIIString(name, state.parameters[slot]) != 0) {
            ++slot;
        }
        if (slot == count || slots[slot] != nullptr) {
            return false;
        }
        slots[slot] = args[positional + k];
    }
    for (size_t i = 0; i < state.required; ++i) {
        if (slots[i] == nullptr) {
            return false;
        }
    }
    return true;
}

// The translation the bound functions get: the module's translators, then the
// binding library's own.
PyObject* translateCurrentException() {
    if (py::detail::apply_exception_translators(py::detail::get_local_internals().registered_exception_translators)) {
        return nullptr;
    }
    if (py::detail::apply_exception_translators(py::detail::get_internals().registered_exception_translators)) {
        return nullptr;
    }
    PyErr_SetString(PyExc_SystemError, "Exception escaped from default exception translator!");
    return nullptr;
}

constexpr size_t kMaxParameters = 8;

PyObject* callDirectly(PyObject* capsule, PyObject* const* args, Py_ssize_t count, PyObject* kwnames) {
    const DirectState* state = stateOf(capsule);
    if (state == nullptr) {
        return nullptr;
    }
    PyObject* slots[kMaxParameters] = {};
    void* self = count > 0 ? heldBy(args[0], *state) : nullptr;
    if (self != nullptr && placeArguments(*state, args + 1, count - 1, kwnames, slots)) {
        try {
            if (py::object result = state->call(self, slots)) {
                return result.release().ptr();
            }
        } catch (py::error_already_set& error) {
            error.restore();
            return nullptr;
        } catch (...) {
            parkIfEndedThread();
            return translateCurrentException();
        }
    }
    return PyObject_Vectorcall(state->bound.ptr(), args, static_cast<size_t>(count), kwnames);
}

// The bound function's name and docstring, as the binding library wrote them.
void copyDescription(DirectState& state, PyCFunction function, int flags) {
    if (!PyCFunction_Check(state.bound.ptr())) {
        throw std::runtime_error("a direct call needs a bound function to stand in front of");
    }
    const PyMethodDef* bound = reinterpret_cast<PyCFunctionObject*>(state.bound.ptr())->m_ml;
    state.name = bound->ml_name != nullptr ? bound->ml_name : "";
    state.doc = bound->ml_doc != nullptr ? bound->ml_doc : "";
    state.method.ml_name = state.name.c_str();
    state.method.ml_meth = function;
    state.method.ml_flags = flags;
    state.method.ml_doc = bound->ml_doc != nullptr ? state.doc.c_str() : nullptr;
}

std::unique_ptr<DirectState> stateFor(py::handle cls, const char* name, const std::type_info& owner) {
    auto state = std::make_unique<DirectState>();
    state->bound = cls.attr(name);
    state->ownerClass = py::reinterpret_borrow<py::object>(cls);
    state->ownerInfo = py::detail::get_type_info(owner, true);
    return state;
}

// A function object that owns `state`.
py::object functionOwning(std::unique_ptr<DirectState> state) {
    PyObject* module = reinterpret_cast<PyCFunctionObject*>(state->bound.ptr())->m_module;
    DirectState* owned = state.get();
    const py::capsule owner(owned, [](void* held) { delete static_cast<DirectState*>(held); });
    state.release();
    auto function = py::reinterpret_steal<py::object>(PyCFunction_NewEx(&owned->method, owner.ptr(), module));
    if (!function) {
        throw py::error_already_set();
    }
    return function;
}

}  // namespace

void DirectCall::getter(py::handle cls, const char* name, const std::type_info& record, Read read) {
    const py::object property = cls.attr(name);
    auto state = stateFor(cls, name, record);
    state->bound = property.attr("fget");
    state->read = std::move(read);
    copyDescription(*state, reinterpret_cast<PyCFunction>(&getDirectly), METH_O);
    const py::object getter = functionOwning(std::move(state));
    const py::handle propertyType(reinterpret_cast<PyObject*>(&PyProperty_Type));
    cls.attr(name) = propertyType(getter, py::none(), py::none(), property.attr("__doc__"));
}

void DirectCall::method(py::handle cls, const char* name, const std::type_info& self,
                        std::vector<const char*> parameters, size_t required, Call call) {
    if (parameters.size() > kMaxParameters || required > parameters.size()) {
        throw std::invalid_argument("a direct method takes at most eight parameters, its required ones first");
    }
    auto state = stateFor(cls, name, self);
    if (PyInstanceMethod_Check(state->bound.ptr())) {
        state->bound = py::reinterpret_borrow<py::object>(PyInstanceMethod_GET_FUNCTION(state->bound.ptr()));
    }
    state->call = std::move(call);
    state->parameters = std::move(parameters);
    state->required = required;
    copyDescription(*state, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&callDirectly)),
                    METH_FASTCALL | METH_KEYWORDS);
    const py::object function = functionOwning(std::move(state));
    cls.attr(name) = py::reinterpret_steal<py::object>(PyInstanceMethod_New(function.ptr()));
}

}  // namespace tarvo::python

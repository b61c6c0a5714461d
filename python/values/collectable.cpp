// Collectable: what the binding library holds for every object, as the garbage collector sees it.
// Tested by tests/python/test_collectable.py.
#include "module/module_source.h"

#include "values/collectable.h"

namespace binding = pybind11::detail;

// What these hooks take from the binding library's internals, the same in
// 2.10 and 3.x: an instance's has_patients flag and the internals' patients
// table (nurse to keep_alive patients; 3.x locks it only in an interpreter
// without the global lock, which the module is not built for), get_type_info,
// instance::get_value_and_holder with its holder_constructed flag, and
// pybind11_object_dealloc, the deallocator every bound class gets.

namespace tarvo::python::collectable::detail {

int visitBinding(PyObject* self, const Inherited& inherited, visitproc visit, void* arg) {
    // The inherited traverse visits the class itself; visiting it twice
    // would count the object's one reference to it twice.
    if (inherited.traverse != nullptr) {
        if (const int stopped = inherited.traverse(self, visit, arg)) {
            return stopped;
        }
    } else {
        Py_VISIT(Py_TYPE(self));
    }
    if (!reinterpret_cast<binding::instance*>(self)->has_patients) {
        return 0;
    }
    const auto& patients = binding::get_internals().patients;
    const auto found = patients.find(self);
    if (found == patients.end()) {
        return 0;
    }
    for (PyObject* patient : found->second) {
        Py_VISIT(patient);
    }
    return 0;
}

void clearBinding(PyObject* self, const Inherited& inherited) {
    if (inherited.clear != nullptr) {
        inherited.clear(self);
    }
}

// The instance table of the binding library already knows the object's
// class (made when the object was), so the look-up allocates nothing.
void* valueOf(PyObject* self, const std::type_info& type, bool& owned) {
    const binding::type_info* bound = binding::get_type_info(type);
    if (bound == nullptr) {
        return nullptr;
    }
    auto* instance = reinterpret_cast<binding::instance*>(self);
    const binding::value_and_holder value = instance->get_value_and_holder(bound, false);
    if (value.inst == nullptr || value.value_ptr() == nullptr) {
        return nullptr;
    }
    owned = value.holder_constructed();
    return value.value_ptr();
}

namespace {

// The binding library (2.10) frees an object while the collector still
// tracks it. Destructors that run Python code (a finaliser of something the
// value held) may start a collection then, which takes the dying object, its
// count at zero, for garbage and frees it a second time. 3.x untracks a
// collectable object itself first; untracking twice does nothing more.
void untrackedDealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    binding::pybind11_object_dealloc(self);
}

}  // namespace

void install(PyHeapTypeObject* heapType, Inherited& inherited, traverseproc traverse, inquiry clear) {
    PyTypeObject* type = &heapType->ht_type;
    inherited.traverse = type->tp_traverse;
    inherited.clear = type->tp_clear;
    type->tp_flags |= Py_TPFLAGS_HAVE_GC;
    type->tp_traverse = traverse;
    type->tp_clear = clear;
    type->tp_dealloc = &untrackedDealloc;
}

}  // namespace tarvo::python::collectable::detail

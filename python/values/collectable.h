// Collectable: garbage-collector hooks for bound classes whose objects hold references it cannot see.
// Tested by tests/python/test_collectable.py.
#pragma once

#include <typeinfo>
#include <utility>

#include <pybind11/pybind11.h>

// The binding library hides from the garbage collector every reference that
// lives on the C++ side: a py::object inside a value, a Python functor
// inside a registry, a keep_alive patient. A cycle through one of them is
// never collected. `hooks` gives a class a traverse and a clear that show the
// collector those references: what the binding library holds for every
// object (its __dict__ with dynamic attributes, its class, its keep_alive
// patients), then what the class's own `Visit` finds in the value. Its
// objects stop being tracked before they are freed.
//
// Visit reports each reference once, and only one the value alone holds: a
// reference reported by two objects, or by one that shares it with code the
// collector cannot see, makes the collector free what is still in use.
// Clear only needs to leave the value safe to destroy and to call: the
// collector clears only objects nothing reachable refers to.
namespace tarvo::python::collectable {

// `owned` says whether the Python object owns its value, rather than
// referring to one that lives elsewhere (returned by reference).
template <typename T>
using Visit = int (*)(T& value, bool owned, visitproc visit, void* arg);
template <typename T>
using Clear = void (*)(T& value, bool owned);

template <typename T>
int visitNothing(T&, bool, visitproc, void*) {
    return 0;
}

template <typename T>
void clearNothing(T&, bool) {}

namespace detail {

// The traverse and clear the binding library gave the class before ours
// (those of dynamic attributes), called first.
struct Inherited {
    traverseproc traverse = nullptr;
    inquiry clear = nullptr;
};

// The class (and the __dict__, through the inherited traverse) and the
// keep_alive patients.
int visitBinding(PyObject* self, const Inherited& inherited, visitproc visit, void* arg);
// The __dict__. Patients stay: a nurse's value may point into its patient's.
void clearBinding(PyObject* self, const Inherited& inherited);
// The object's value of the bound class `type`, null before __init__ has run.
void* valueOf(PyObject* self, const std::type_info& type, bool& owned);
// Makes the class collectable with these hooks, keeping the ones it had.
void install(PyHeapTypeObject* heapType, Inherited& inherited, traverseproc traverse, inquiry clear);

template <typename T, Visit<T> VisitValue, Clear<T> ClearValue>
class Hooks {
public:
    static void setUp(PyHeapTypeObject* heapType) { install(heapType, inherited_, &traverse, &clear); }

private:
    static int traverse(PyObject* self, visitproc visit, void* arg) {
        if (const int stopped = visitBinding(self, inherited_, visit, arg)) {
            return stopped;
        }
        bool owned = false;
        T* value = static_cast<T*>(valueOf(self, typeid(T), owned));
        return value != nullptr ? VisitValue(*value, owned, visit, arg) : 0;
    }

    static int clear(PyObject* self) {
        clearBinding(self, inherited_);
        bool owned = false;
        if (T* value = static_cast<T*>(valueOf(self, typeid(T), owned))) {
            ClearValue(*value, owned);
        }
        return 0;
    }

    static inline Inherited inherited_;
};

template <typename T, pybind11::object T::*Member>
int visitMember(T& value, bool, visitproc visit, void* arg) {
    Py_VISIT((value.*Member).ptr());
    return 0;
}

template <typename T, pybind11::object T::*Member>
void clearMember(T& value, bool) {
    const pybind11::object released = std::move(value.*Member);
}

}  // namespace detail

// An extra of py::class_<T>.
template <typename T, Visit<T> VisitValue = &visitNothing<T>, Clear<T> ClearValue = &clearNothing<T>>
pybind11::custom_type_setup hooks() {
    return pybind11::custom_type_setup(&detail::Hooks<T, VisitValue, ClearValue>::setUp);
}

// For a value whose only Python reference is the py::object `Member`.
template <typename T, pybind11::object T::*Member>
pybind11::custom_type_setup holding() {
    return hooks<T, &detail::visitMember<T, Member>, &detail::clearMember<T, Member>>();
}

}  // namespace tarvo::python::collectable

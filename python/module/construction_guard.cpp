// Objects of a bound class made by __new__ alone, refused wherever their value is used.
// Tested by tests/python/test_module.py.
#include "module/module_source.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>

#include "module/binders.h"

namespace py = pybind11;
namespace detail = pybind11::detail;

namespace tarvo::python {
namespace {

// `Class.__new__(Class)` gives an object whose __init__ never ran: it holds no
// value. Wherever the binding library takes such an object as an argument, a
// `self` or the subject of a cast, it allocates raw storage of the class's size
// and calls the method on it. Every path to a value goes through that one
// allocation, so the allocation hook of each class refuses instead.
//
// The hook is told nothing but a size, so each class gets its own instance of
// the hook, which finds its class by its slot.
//
// From the binding library's internals: the registered_types_cpp tables of
// the module's local and of the shared internals, and type_info::operator_new,
// which the generic caster calls to allocate the missing value. Alike in 2.10
// and 3.x (3.x's local table is a faster map of the same entries, and its
// second, faster index of the shared table holds the same type_info objects).
constexpr std::size_t kNamedClasses = 128;

std::array<const PyTypeObject*, kNamedClasses>& namedClasses() {
    static std::array<const PyTypeObject*, kNamedClasses> classes{};
    return classes;
}

[[noreturn]] void refuseUnconstructed(const PyTypeObject* type) {
    const std::string name = type != nullptr ? type->tp_name : "this class's";
    throw py::type_error(name + " object was never initialised: its __init__ did not run");
}

template <std::size_t Slot>
void* refuseInSlot(std::size_t) {
    refuseUnconstructed(namedClasses()[Slot]);
}

void* refuseUnnamed(std::size_t) {
    refuseUnconstructed(nullptr);
}

using AllocationHook = void* (*)(std::size_t);

template <std::size_t... Slots>
constexpr std::array<AllocationHook, sizeof...(Slots)> slotHooks(std::index_sequence<Slots...>) {
    return {&refuseInSlot<Slots>...};
}

bool isOwnClass(const detail::type_info& info) {
    const py::handle type(reinterpret_cast<PyObject*>(info.type));
    const py::object module = py::getattr(type, "__module__", py::none());
    if (!py::isinstance<py::str>(module)) {
        return false;
    }
    const std::string name = module.cast<std::string>();
    return name == "tarvo" || name.rfind("tarvo.", 0) == 0;
}

void guard(detail::type_info& info, std::size_t& used) {
    static constexpr auto kHooks = slotHooks(std::make_index_sequence<kNamedClasses>());
    if (info.operator_new != nullptr || !isOwnClass(info)) {
        return;
    }
    if (used == kNamedClasses) {
        info.operator_new = &refuseUnnamed;
        return;
    }
    namedClasses()[used] = info.type;
    info.operator_new = kHooks[used++];
}

}  // namespace

void refuseUnconstructedInstances() {
    std::size_t used = 0;
    for (auto& entry : detail::get_local_internals().registered_types_cpp) {
        guard(*entry.second, used);
    }
    for (auto& entry : detail::get_internals().registered_types_cpp) {
        guard(*entry.second, used);
    }
}

}  // namespace tarvo::python

// BoundClass: new Python objects of a bound class, its binding looked up once.
// Tested by tests/python/test_records.py.
#pragma once

#include <typeinfo>
#include <utility>

#include <pybind11/pybind11.h>

namespace tarvo::python {

// Makes Python objects of the class bound for T, as a converted return value
// would be made, without looking the binding up by type at every object. The
// class object is held, so the binding it owns lives as long as this does.
template <typename T>
class BoundClass {
public:
    BoundClass()
        : info_(pybind11::detail::get_type_info(typeid(T), true)),
          type_(pybind11::reinterpret_borrow<pybind11::object>(reinterpret_cast<PyObject*>(info_->type))) {}

    // A new object that takes `value` over by move.
    pybind11::object make(T&& value) const {
        return pybind11::reinterpret_steal<pybind11::object>(pybind11::detail::type_caster_generic::cast(
            &value, pybind11::return_value_policy::move, pybind11::handle(), info_, &copyOf, &moveOf));
    }

private:
    static void* copyOf(const void* value) { return new T(*static_cast<const T*>(value)); }
    static void* moveOf(const void* value) { return new T(std::move(*const_cast<T*>(static_cast<const T*>(value)))); }

    const pybind11::detail::type_info* info_;
    pybind11::object type_;
};

}  // namespace tarvo::python

// BoundClass: new Python objects of a bound class, its binding looked up once.
// Tested by tests/python/test_records.py.
#pragma once

#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include <pybind11/pybind11.h>

#include "values/binding_versions.h"

namespace tarvo::python {

// Makes Python objects of the class bound for T, as a converted return value
// would be made (the object owns its value through the default holder and is
// registered as its wrapper), without looking the binding up by type at each
// object. The class object is held, so the binding it owns lives as long as
// this does.
//
// It repeats the steps of the binding library's own cast of a moved value
// (2.10 and 3.x alike): make_new_instance allocates the object with its
// value-and-holder slots, the value is set and marked owned, register_instance
// enters it in the table of live objects, and the holder is constructed in
// place and marked so. The holder is the default std::unique_ptr, which the
// constructor checks (its kind is read differently by the two versions); a
// class with another holder (shared_ptr, 3.x's smart_holder) would need other
// steps.
template <typename T>
class BoundClass {
public:
    BoundClass()
        : info_(pybind11::detail::get_type_info(typeid(T), true)),
          type_(pybind11::reinterpret_borrow<pybind11::object>(reinterpret_cast<PyObject*>(info_->type))) {
        if (!binding_versions::holdsByDefaultHolder(*info_)) {
            throw std::logic_error("a bound class made here must own its values alone");
        }
    }

    // A new object that takes `value` over by move.
    pybind11::object make(T&& value) const {
        auto object = pybind11::reinterpret_steal<pybind11::object>(pybind11::detail::make_new_instance(info_->type));
        if (!object) {
            throw pybind11::error_already_set();
        }
        auto* instance = reinterpret_cast<pybind11::detail::instance*>(object.ptr());
        auto valueAndHolder = instance->get_value_and_holder(info_, true);
        valueAndHolder.value_ptr() = new T(std::move(value));
        instance->owned = true;
        pybind11::detail::register_instance(instance, valueAndHolder.value_ptr(), info_);
        valueAndHolder.set_instance_registered();
        new (std::addressof(valueAndHolder.template holder<std::unique_ptr<T>>()))
            std::unique_ptr<T>(valueAndHolder.template value_ptr<T>());
        valueAndHolder.set_holder_constructed();
        return object;
    }

private:
    const pybind11::detail::type_info* info_;
    pybind11::object type_;
};

}  // namespace tarvo::python

#pragma once

#include <pybind11/pybind11.h>

namespace tarvo::python {

// The error for a Python object that a conversion cannot take. The binding
// library's own text leaves out the object's type in release builds; callers
// need it to see which value was refused, so every conversion reports through
// here and the wording stays the same everywhere.
pybind11::cast_error castError(pybind11::handle object);

// Loads `object` with the binding library's converter for T, implicit
// conversions allowed, and raises castError when it does not convert.
template <typename T>
pybind11::detail::make_caster<T> loadOrThrow(pybind11::handle object) {
    pybind11::detail::make_caster<T> caster;
    if (!caster.load(object, true)) {
        throw castError(object);
    }
    return caster;
}

// The converted value itself; a class type given as None raises the binding
// library's reference cast error, which makes a bound function report that
// no overload matches.
template <typename T>
T castOrThrow(pybind11::handle object) {
    auto caster = loadOrThrow<T>(object);
    return pybind11::detail::cast_op<T>(std::move(caster));
}

}  // namespace tarvo::python

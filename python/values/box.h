// Box: the dictionary-like face of a context.
// Tested by tests/python/test_box.py.
#pragma once

#include <utility>

#include <pybind11/pybind11.h>

#include "tarvo/types.h"

namespace tarvo {

// The Python face of a context. Each Python Box owns its own map; whatever
// enters or leaves it is copied.
struct Box {
    Context context;

    Box() = default;
    explicit Box(Context value) : context(std::move(value)) {}
};

}  // namespace tarvo

namespace tarvo::python {

// A context as a plain dict; nested contexts become dicts at every depth,
// other values go through anyToPython.
pybind11::dict boxToDict(const Context& context);

void bindBox(pybind11::module_& module);

}  // namespace tarvo::python

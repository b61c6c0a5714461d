// jsonToPython: a stored schema document as plain Python values.
// Tested by tests/python/test_schema_loader.py.
#pragma once

#include "tarvo/json_value.h"
#include <pybind11/pybind11.h>

namespace tarvo::python {

// A document value as new plain Python values: objects as dicts (keys in
// ascending byte order), arrays as lists, integers at their full 64-bit
// width, texts decoded strictly as UTF-8.
pybind11::object jsonToPython(const Json::Value& value);

}  // namespace tarvo::python

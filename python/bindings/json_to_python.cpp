// jsonToPython: a stored schema document as plain Python values.
// Tested by tests/python/test_schema_loader.py.
#include "module/module_source.h"

#include "bindings/json_to_python.h"

#include "values/conversions.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

// Declared ahead because arrayToList and objectToDict recurse through convert, which is defined
// after them.
py::object convert(const Json::Value& value, int depth);

// `depth` counts the arrays and objects around this one, this one included: in [[1]] the outer
// list is built at depth 1 and the inner at depth 2.
py::list arrayToList(const Json::Value& array, int depth) {
    checkNestingDepth(depth);
    // Sized up front, then filled by index.
    py::list list(array.size());
    for (Json::ArrayIndex i = 0; i < array.size(); ++i) {
        list[i] = convert(array[i], depth);
    }
    return list;
}

py::dict objectToDict(const Json::Value& object, int depth) {
    checkNestingDepth(depth);
    py::dict dict;
    for (const auto& key : object.getMemberNames()) {
        dict[textToPython(key)] = convert(object[key], depth);
    }
    return dict;
}

py::object convert(const Json::Value& value, int depth) {
    switch (value.type()) {
        // Signed and unsigned integers take separate cases, so a value above the signed 64-bit
        // range, such as 18446744073709551615, keeps its value.
        case Json::intValue:
            return py::int_(value.asLargestInt());
        case Json::uintValue:
            return py::int_(value.asLargestUInt());
        case Json::realValue:
            return py::float_(value.asDouble());
        case Json::stringValue:
            return textToPython(value.asString());
        case Json::booleanValue:
            return py::bool_(value.asBool());
        case Json::arrayValue:
            return arrayToList(value, depth + 1);
        case Json::objectValue:
            return objectToDict(value, depth + 1);
        // Null, and any type not listed, becomes None.
        case Json::nullValue:
        default:
            return py::none();
    }
}

}  // namespace

// Starts at depth 0. A bare scalar never reaches a depth check.
py::object jsonToPython(const Json::Value& value) {
    return convert(value, 0);
}

}  // namespace tarvo::python

// The properties that several record classes share, one per kind of field.
// Tested by tests/python/test_records.py, test_schema_records.py and test_live_edits.py.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "tarvo/types.h"
#include "values/box.h"
#include "values/conversions.h"
#include "values/record_references.h"
#include "values/retired_values.h"

// Properties that several record classes share, one per kind of field. Each
// setter converts the whole value before it touches the record, so a value
// that fails part-way leaves the field as it was, and retires what the field
// held, so an operation reading it meanwhile keeps it.
namespace tarvo::python {

// What def_readwrite binds, built the same way so that signatures and error
// messages stay the same (a member of a bound class reads as an object
// referring into the record), for fields that own storage: written through
// replaceField.
template <typename Class, typename Record, typename T>
void defRetiringReadWrite(Class& cls, const char* name, T Record::*field) {
    using Bound = typename Class::type;
    const pybind11::cpp_function get([field](const Bound& record) -> const T& { return record.*field; },
                                     pybind11::is_method(cls));
    const pybind11::cpp_function set(
        [field](Bound& record, const T& value) { replaceField(record, record.*field, value); },
        pybind11::is_method(cls));
    cls.def_property(name, get, set, pybind11::return_value_policy::reference_internal);
}

// Read as a new Box holding a copy; written whole from a Box, a dict or what
// dict() accepts.
template <typename Class, typename Record>
void defContextProperty(Class& cls, const char* name, Context Record::*field) {
    cls.def_property(
        name, [field](const Record& record) { return Box(record.*field); },
        [field](Record& record, const pybind11::object& value) {
            replaceField(record, record.*field, pythonToAnyMap(value));
        });
}

// Read as str or None; None unsets, anything else must be text.
template <typename Class, typename Record>
void defOptionalTextProperty(Class& cls, const char* name, std::optional<std::string> Record::*field) {
    cls.def_property(
        name, [field](const Record& record) { return optionalTextToPython(record.*field); },
        [field](Record& record, const pybind11::object& value) {
            replaceField(record, record.*field, pythonToOptionalText(value));
        });
}

// Read as a new list of plain dicts; written from a list only, each item
// through dict() and `convert`.
template <typename Class, typename Record>
void defContextListProperty(Class& cls, const char* name, std::vector<Context> Record::*field,
                            Context (*convert)(pybind11::handle) = &pythonToAnyMap) {
    cls.def_property(
        name, [field](const Record& record) { return contextsToList(record.*field); },
        [field, convert](Record& record, const pybind11::list& items) {
            replaceField(record, record.*field, listToContexts(items, convert));
        });
}

// Read as a new list whose items refer to the record's elements; written from
// any sequence of the element class, each item copied in. Items read before a
// write keep their last value.
template <typename Class, typename Record, typename T, typename... Follow>
void defReferenceListProperty(Class& cls, const char* name, std::vector<T> Record::*field, Follow... follow) {
    cls.def_property(
        name,
        [field](pybind11::object self) { return referencesTo(self.cast<Record&>().*field, self); },
        [field, follow...](Record& record, std::vector<T> value) {
            replaceElements(record, record.*field, std::move(value), follow...);
        });
}

}  // namespace tarvo::python

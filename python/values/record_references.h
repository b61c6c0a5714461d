// Python objects that point into a record, and how they keep their values when it changes.
// Tested by tests/python/test_schema_records.py, test_expression_records.py and test_live_edits.py.
#pragma once

#include <map>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "values/retired_values.h"

// Some reads hand out Python objects that point straight into a record's
// storage: the items of a list of records, the Target values of a segment's
// map, an enum field. Such an object keeps the Python object of its record
// alive, but not the container it points into, and a container that is
// replaced is retired and later freed. So every binding that replaces such a
// container first releases the elements: each Python object still pointing
// at one takes a copy of it as its own record and keeps its last value, while
// the element itself stays whole in the retired container for an operation
// that is reading it.
namespace tarvo::python {

namespace references {

// The live Python objects of the bound class `type` that point at `address`.
std::vector<pybind11::detail::value_and_holder> objectsAt(const void* address, const std::type_info& type);

// Points the object at `to` instead of where it pointed so far.
void repoint(pybind11::detail::value_and_holder& object, void* to);

// Makes a pointing object own `value` (for classes with the default holder).
template <typename T>
void adopt(pybind11::detail::value_and_holder& object, std::unique_ptr<T> value) {
    repoint(object, value.get());
    new (std::addressof(object.holder<std::unique_ptr<T>>())) std::unique_ptr<T>(std::move(value));
    object.set_holder_constructed();
    object.inst->owned = true;
}

}  // namespace references

// A Python object for `element` inside the record that `owner` holds: the
// one already standing for it when there is one, else a new one that keeps
// `owner` alive.
template <typename T>
pybind11::object referTo(T& element, pybind11::handle owner) {
    return pybind11::cast(&element, pybind11::return_value_policy::reference_internal, owner);
}

// A new list of objects that refer to the elements.
template <typename T>
pybind11::list referencesTo(std::vector<T>& elements, pybind11::handle owner) {
    pybind11::list list(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        list[i] = referTo(elements[i], owner);
    }
    return list;
}

// Objects pointing at `member` of a copied element follow it to `copy`.
template <typename T>
void followMember(T& member, T& copy) {
    for (auto& object : references::objectsAt(&member, typeid(T))) {
        references::repoint(object, &copy);
    }
}

// Objects pointing at the items of a list inside a copied element follow them
// to the items of the copy's list.
template <typename T>
void followElements(std::vector<T>& items, std::vector<T>& copies) {
    for (size_t i = 0; i < items.size(); ++i) {
        followMember(items[i], copies[i]);
    }
}

// Hands a copy of the element over to the Python objects that point at it;
// objects pointing at its parts are moved along to the copy's by
// `followMembers(from, to)`.
template <typename T, typename FollowMembers>
void releaseElement(T& element, FollowMembers followMembers) {
    T* taken = nullptr;
    for (auto& object : references::objectsAt(&element, typeid(T))) {
        if (object.holder_constructed() || object.inst->owned) {
            continue;  // an object of its own, not one pointing into a record
        }
        auto own = std::make_unique<T>(taken ? *taken : element);
        if (!taken) {
            followMembers(element, *own);
        }
        taken = own.get();
        references::adopt(object, std::move(own));
    }
}

template <typename T>
void releaseElement(T& element) {
    releaseElement(element, [](T&, T&) {});
}

// Releases every element of a vector, or every value of a map, before the
// container is replaced.
template <typename T, typename... Follow>
void releaseElements(std::vector<T>& elements, Follow... follow) {
    for (auto& element : elements) {
        releaseElement(element, follow...);
    }
}

template <typename Key, typename T, typename... Follow>
void releaseElements(std::map<Key, T>& elements, Follow... follow) {
    for (auto& entry : elements) {
        releaseElement(entry.second, follow...);
    }
}

// Replaces a container whose elements Python objects may point at.
template <typename Record, typename Container, typename... Follow>
void replaceElements(const Record& record, Container& field, Container value, Follow... follow) {
    releaseElements(field, follow...);
    replaceField(record, field, std::move(value));
}

}  // namespace tarvo::python

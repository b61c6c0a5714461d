// Box: the dictionary-like face of a context, with dotted key paths and attribute access.
// Tested by tests/python/test_box.py.
#include "module/module_source.h"

#include "values/box.h"

#include <optional>
#include <string>
#include <vector>

#include "values/collectable.h"
#include "values/conversions.h"
#include "values/errors.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

// Walks the live map by key rather than by map iterator, so keys added or
// removed between steps can never leave it pointing at a freed entry.
struct BoxKeyIterator {
    // Held as the Python Box object rather than as its map, so the map lives as long as the
    // iterator. The collectable hooks in bindKeyIterator show this reference to the garbage
    // collector.
    py::object box;
    std::optional<std::string> lastKey;
};

py::object nextKey(BoxKeyIterator& iterator) {
    const Context& context = iterator.box.cast<const Box&>().context;
    // upper_bound gives the first key strictly after the one last returned, so keys come in the
    // map's order. With keys a and c, removing a after it was returned still yields c next.
    auto entry = iterator.lastKey ? context.upper_bound(*iterator.lastKey) : context.begin();
    if (entry == context.end()) {
        throw py::stop_iteration();
    }
    iterator.lastKey = entry->first;
    return textToPython(entry->first);
}

// Parts as a line reader splits at '.': empty parts count, except that the
// text after the last dot is a part only when it is not empty.
std::vector<std::string> splitKeyPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Example: "a.b" gives a and b, and "a..b" gives a, an empty part and b. "a." gives only a,
    // since start then equals the size, and an empty path gives no parts.
    while (start < path.size()) {
        const size_t dot = path.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(path.substr(start));
            break;
        }
        parts.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

bool containsKeyPath(const Context& context, const std::string& path) {
    const std::vector<std::string> parts = splitKeyPath(path);
    const Context* level = &context;
    // An empty path yields no parts, so the loop never runs and the result is false.
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto entry = level->find(parts[i]);
        if (entry == level->end()) {
            return false;
        }
        if (i + 1 == parts.size()) {
            return true;
        }
        // Each part but the last must name a nested Context. The pointer form of any_cast returns
        // null for any other held type, so a path that runs through a plain value is false.
        level = std::any_cast<Context>(&entry->second);
        if (level == nullptr) {
            return false;
        }
    }
    return false;
}

py::dict contextToDict(const Context& context, int depth) {
    checkNestingDepth(depth);
    py::dict dict;
    for (const auto& [key, value] : context) {
        const auto* nested = std::any_cast<Context>(&value);
        // Nested contexts recurse here so they become plain dicts, with depth bounded by
        // checkNestingDepth; anyToPython would turn them into Box objects.
        py::object converted = nested ? contextToDict(*nested, depth + 1) : anyToPython(value);
        dict[textToPython(key)] = converted;
    }
    return dict;
}

bool boxEquals(const Box& box, py::handle other) {
    if (py::isinstance<Box>(other)) {
        // Both sides become plain dicts, so a Box equals another Box or a dict with the same
        // content. Any other object compares unequal instead of deferring to it.
        return boxToDict(box.context).equal(boxToDict(other.cast<const Box&>().context));
    }
    if (PyDict_Check(other.ptr())) {
        return boxToDict(box.context).equal(other);
    }
    return false;
}

void setKey(Box& box, const std::string& key, const py::object& value) {
    // The value is converted before the map is touched, so a failing conversion leaves the entry
    // as it was.
    std::any converted = pythonToAny(value);
    box.context.insert_or_assign(key, std::move(converted));
}

py::object getKey(const Box& box, const std::string& key) {
    const auto entry = box.context.find(key);
    if (entry == box.context.end()) {
        missingKey(key);
    }
    return anyToPython(entry->second);
}

void bindKeyIterator() {
    // It is registered with no enclosing scope and as module-local, so the class is not an
    // attribute of the module and is made only by a Box's __iter__.
    py::class_<BoxKeyIterator>(py::handle(), "BoxKeyIterator", py::module_local(),
                               collectable::holding<BoxKeyIterator, &BoxKeyIterator::box>())
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &nextKey);
}

}  // namespace

py::dict boxToDict(const Context& context) {
    return contextToDict(context, 0);
}

void bindBox(py::module_& module) {
    bindKeyIterator();
    // Overloads are tried in order: no arguments, then a Box, whose map is copied so the two never
    // share, then a dict, then keywords.
    py::class_<Box>(module, "Box", "Dictionary-like wrapper for nested resolver context data.")
        .def(py::init<>())
        .def(py::init([](const Box& data) { return Box(data.context); }), py::arg("data"))
        .def(py::init([](const py::dict& data) { return Box(pythonToAnyMap(data)); }),
             py::arg("data") = py::dict())
        .def(py::init([](const py::kwargs& data) { return Box(pythonToAnyMap(data)); }))
        .def("__getattr__",
             [](const Box& box, const std::string& name) -> py::object {
                 // This runs only when normal attribute lookup fails, so methods such as keys win
                 // over keys of the same name. A missing name gives a new empty Box instead of
                 // raising.
                 const auto entry = box.context.find(name);
                 if (entry == box.context.end()) {
                     return py::cast(Box());
                 }
                 // A nested context comes back as a new Box over a copy, so assigning through it,
                 // as in box.a.b = 1, leaves this box unchanged.
                 return anyToPython(entry->second);
             })
        .def("__getitem__", &getKey)
        .def("__setattr__", &setKey)
        .def("__setitem__", &setKey)
        .def("__delitem__",
             [](Box& box, const std::string& key) {
                 if (box.context.erase(key) == 0) {
                     missingKey(key);
                 }
             })
        .def("__contains__",
             [](const Box& box, const std::string& path) { return containsKeyPath(box.context, path); })
        .def("__len__", [](const Box& box) { return box.context.size(); })
        .def("__bool__", [](const Box& box) { return !box.context.empty(); })
        .def("__iter__",
             [](py::object self) {
                 py::object iterator = py::cast(BoxKeyIterator{std::move(self), std::nullopt});
                 return py::reinterpret_steal<py::iterator>(iterator.release());
             })
        .def(
            "get",
            [](const Box& box, const std::string& key, py::object fallback) -> py::object {
                const auto entry = box.context.find(key);
                // The key is looked up whole, not as a dotted path; a missing one gives the
                // fallback, which is None by default.
                return entry == box.context.end() ? fallback : anyToPython(entry->second);
            },
            "Return a value by key with an optional default.", py::arg("key"),
            py::arg("default") = py::none())
        .def("keys",
             [](const Box& box) {
                 // keys, values and items return list snapshots, not views, so later changes to
                 // the box do not show in them.
                 py::list keys;
                 for (const auto& entry : box.context) {
                     keys.append(textToPython(entry.first));
                 }
                 return keys;
             })
        .def("values",
             [](const Box& box) {
                 py::list values;
                 for (const auto& entry : box.context) {
                     values.append(anyToPython(entry.second));
                 }
                 return values;
             })
        .def("items",
             [](const Box& box) {
                 py::list items;
                 for (const auto& entry : box.context) {
                     items.append(py::make_tuple(textToPython(entry.first), anyToPython(entry.second)));
                 }
                 return items;
             })
        .def(
            "to_dict", [](const Box& box) { return boxToDict(box.context); },
            "Convert the box to a plain Python dictionary.")
        .def("__repr__",
             [](const Box& box) {
                 return "Box(" + static_cast<std::string>(py::repr(boxToDict(box.context))) + ")";
             })
        .def("__str__", [](const Box& box) { return py::str(boxToDict(box.context)); })
        .def("__eq__", &boxEquals);
}

}  // namespace tarvo::python

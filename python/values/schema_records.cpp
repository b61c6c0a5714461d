#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "tarvo/schema.h"
#include "values/cast_error.h"
#include "values/conversions.h"
#include "values/record_properties.h"
#include "values/record_references.h"
#include "values/value_binders.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

using Group = std::optional<std::variant<int, std::string>>;
using SegmentPtr = std::shared_ptr<TarvoSegment>;

py::object groupToPython(const Group& group) {
    if (!group) {
        return py::none();
    }
    if (const auto* index = std::get_if<int>(&*group)) {
        return py::int_(*index);
    }
    return textToPython(std::get<std::string>(*group));
}

// An int (True and False among them) is an index, anything else a name.
Group pythonToGroup(const py::object& value) {
    if (value.is_none()) {
        return std::nullopt;
    }
    if (PyLong_Check(value.ptr())) {
        return castOrThrow<int>(value);
    }
    return pythonToText(value);
}

py::dict targetsToDict(py::object segment) {
    py::dict dict;
    for (auto& [name, target] : segment.cast<TarvoSegment&>().targets) {
        dict[textToPython(name)] = referTo(target, segment);
    }
    return dict;
}

py::object parentToPython(const TarvoSegment& segment) {
    if (SegmentPtr parent = segment.parent.lock()) {
        return py::cast(parent);
    }
    return py::none();
}

// Only a segment or None; the link never keeps the parent alive.
std::weak_ptr<TarvoSegment> pythonToParent(const py::object& value) {
    if (value.is_none()) {
        return {};
    }
    if (!py::isinstance<TarvoSegment>(value)) {
        throw castError(value);
    }
    return castOrThrow<SegmentPtr>(value);
}

void bindTarget(py::module_& module) {
    py::class_<Target>(module, "Target")
        .def(py::init<>())
        .def_property(
            "group", [](const Target& target) { return groupToPython(target.group); },
            [](Target& target, const py::object& value) { target.group = pythonToGroup(value); })
        .def_property(
            "variable", [](const Target& target) { return optionalTextToPython(target.variable); },
            [](Target& target, const py::object& value) { target.variable = pythonToOptionalText(value); })
        .def_readwrite("type", &Target::type)
        .def_readwrite("is_array", &Target::is_array);
}

void bindSegment(py::module_& module) {
    py::class_<TarvoSegment, SegmentPtr> cls(module, "TarvoSegment");
    cls.def(py::init<>()).def_readwrite("name", &TarvoSegment::name);
    defOptionalTextProperty(cls, "pattern", &TarvoSegment::pattern);
    cls.def_readwrite("flags", &TarvoSegment::flags);
    defContextListProperty(cls, "parse", &TarvoSegment::parse);
    defContextListProperty(cls, "format", &TarvoSegment::format);
    cls.def_readwrite("format_update_keys", &TarvoSegment::format_update_keys)
        .def_property("targets", &targetsToDict,
                      [](TarvoSegment& segment, std::map<std::string, Target> targets) {
                          replaceElements(segment.targets, std::move(targets));
                      })
        .def_readwrite("template", &TarvoSegment::template_name)
        .def_property("parent", &parentToPython,
                      [](TarvoSegment& segment, const py::object& value) { segment.parent = pythonToParent(value); })
        .def_property(
            "placeholders", [](const TarvoSegment& segment) { return contextEntriesToDict(segment.placeholders); },
            [](TarvoSegment& segment, const py::object& value) { segment.placeholders = pythonToAnyMap(value); })
        .def_readwrite("branches", &TarvoSegment::branches)
        .def_readwrite("endpoint", &TarvoSegment::endpoint);
    defOptionalTextProperty(cls, "partition_segmenter", &TarvoSegment::partition_segmenter);
    cls.def_readwrite("partitions", &TarvoSegment::partitions)
        .def_readwrite("ordered_partitions", &TarvoSegment::ordered_partitions)
        .def_readwrite("branch_endpoints", &TarvoSegment::branch_endpoints);
}

// `info` and `config` read as objects referring into the schema.
void bindSchema(py::module_& module) {
    py::class_<TarvoSchema, std::shared_ptr<TarvoSchema>>(module, "TarvoSchema")
        .def(py::init<>())
        .def_readwrite("info", &TarvoSchema::info)
        .def_readwrite("root_segments", &TarvoSchema::root_segments)
        .def_readwrite("config", &TarvoSchema::config);
}

}  // namespace

void bindSchemaRecords(py::module_& module) {
    bindTarget(module);
    bindSegment(module);
    bindSchema(module);
}

}  // namespace tarvo::python

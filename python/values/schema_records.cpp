// Target, TarvoSegment and TarvoSchema as Python classes.
// Tested by tests/python/test_schema_records.py.
#include "module/module_source.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "tarvo/schema.h"
#include "tarvo/schema_edits.h"
#include "values/conversions.h"
#include "values/errors.h"
#include "values/record_properties.h"
#include "values/record_references.h"
#include "values/retired_values.h"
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

// None converts to an empty segment pointer, which the core's tree walks
// would follow; it matches no overload instead, as None for a record does.
void requireSegments(const std::vector<SegmentPtr>& segments) {
    for (const auto& segment : segments) {
        if (!segment) {
            throw py::reference_cast_error();
        }
    }
}

// A segment that is its own descendant would send the core's walks down the
// tree round for ever, so such a write raises ValueError. Walked with a stack:
// a chain built from Python can be deeper than any recursion.
void rejectCycles(const TarvoSegment& owner, const std::vector<SegmentPtr>& children) {
    std::vector<const TarvoSegment*> pending;
    std::unordered_set<const TarvoSegment*> seen;
    for (const auto& child : children) {
        pending.push_back(child.get());
    }
    while (!pending.empty()) {
        const TarvoSegment* segment = pending.back();
        pending.pop_back();
        if (segment == &owner) {
            throw py::value_error("a segment cannot be its own descendant");
        }
        if (!seen.insert(segment).second) {
            continue;
        }
        for (const auto& partition : segment->partitions) {
            pending.push_back(partition.get());
        }
        for (const auto& branch : segment->branches) {
            for (const auto& child : branch.second) {
                pending.push_back(child.get());
            }
        }
    }
}

void checkChildren(const TarvoSchema&, const std::vector<SegmentPtr>& segments) {
    requireSegments(segments);
}

void checkChildren(const TarvoSegment& owner, const std::vector<SegmentPtr>& segments) {
    requireSegments(segments);
    rejectCycles(owner, segments);
}

// A list of segments: read as the shared segments themselves, written whole.
template <typename Class, typename Record, typename List>
void defSegmentListProperty(Class& cls, const char* name, List Record::*field) {
    cls.def_property(
        name, [field](const Record& record) { return record.*field; },
        [field](Record& record, List segments) {
            checkChildren(record, segments);
            replaceField(record, record.*field, std::move(segments));
            SchemaEdits::noteEdit();
        });
}

// A field that decides which endpoints a tree reaches, or which keys it
// prepopulates: read and written as a plain member, each write noted as an
// edit, so resolvers that indexed the tree index it anew.
template <typename Class, typename Record, typename T>
void defTreeProperty(Class& cls, const char* name, T Record::*field) {
    cls.def_property(
        name, [field](const Record& record) -> const T& { return record.*field; },
        [field](Record& record, const T& value) {
            replaceField(record, record.*field, value);
            SchemaEdits::noteEdit();
        });
}

using Branches = decltype(TarvoSegment::branches);

void setBranches(TarvoSegment& segment, Branches branches) {
    for (const auto& entry : branches) {
        checkChildren(segment, entry.second);
    }
    replaceField(segment, segment.branches, std::move(branches));
    SchemaEdits::noteEdit();
}

void bindTarget(py::module_& module) {
    py::class_<Target> cls(module, "Target");
    cls.def(py::init<>()).def_property(
        "group", [](const Target& target) { return groupToPython(target.group); },
        [](Target& target, const py::object& value) { replaceField(target, target.group, pythonToGroup(value)); });
    defOptionalTextProperty(cls, "variable", &Target::variable);
    defRetiringReadWrite(cls, "type", &Target::type);
    cls.def_readwrite("is_array", &Target::is_array);
}

void bindSegment(py::module_& module) {
    py::class_<TarvoSegment, SegmentPtr> cls(module, "TarvoSegment");
    cls.def(py::init<>());
    defRetiringReadWrite(cls, "name", &TarvoSegment::name);
    defOptionalTextProperty(cls, "pattern", &TarvoSegment::pattern);
    cls.def_readwrite("flags", &TarvoSegment::flags);
    defContextListProperty(cls, "parse", &TarvoSegment::parse, &pythonToSegmentEntry);
    defContextListProperty(cls, "format", &TarvoSegment::format, &pythonToSegmentEntry);
    defTreeProperty(cls, "format_update_keys", &TarvoSegment::format_update_keys);
    cls.def_property("targets", &targetsToDict,
                      [](TarvoSegment& segment, std::map<std::string, Target> targets) {
                          replaceElements(segment, segment.targets, std::move(targets));
                      });
    defRetiringReadWrite(cls, "template", &TarvoSegment::template_name);
    cls.def_property("parent", &parentToPython,
                     [](TarvoSegment& segment, const py::object& value) {
                         replaceField(segment, segment.parent, pythonToParent(value));
                     })
        .def_property(
            "placeholders", [](const TarvoSegment& segment) { return contextEntriesToDict(segment.placeholders); },
            [](TarvoSegment& segment, const py::object& value) {
                replaceField(segment, segment.placeholders, pythonToAnyMap(value));
            })
        .def_property(
            "branches", [](const TarvoSegment& segment) { return segment.branches; }, &setBranches);
    defTreeProperty(cls, "endpoint", &TarvoSegment::endpoint);
    defOptionalTextProperty(cls, "partition_segmenter", &TarvoSegment::partition_segmenter);
    defSegmentListProperty(cls, "partitions", &TarvoSegment::partitions);
    cls.def_readwrite("ordered_partitions", &TarvoSegment::ordered_partitions);
    defTreeProperty(cls, "branch_endpoints", &TarvoSegment::branch_endpoints);
}

// `info` and `config` read as objects referring into the schema.
void bindSchema(py::module_& module) {
    py::class_<TarvoSchema, std::shared_ptr<TarvoSchema>> cls(module, "TarvoSchema");
    cls.def(py::init<>());
    defRetiringReadWrite(cls, "info", &TarvoSchema::info);
    defSegmentListProperty(cls, "root_segments", &TarvoSchema::root_segments);
    defRetiringReadWrite(cls, "config", &TarvoSchema::config);
}

}  // namespace

void bindSchemaRecords(py::module_& module) {
    bindTarget(module);
    bindSegment(module);
    bindSchema(module);
}

}  // namespace tarvo::python

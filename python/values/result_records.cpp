// The result records of the resolver as Python classes.
// Tested by tests/python/test_records.py.
#include "module/module_source.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "tarvo/resolve_result.h"
#include "values/bound_class.h"
#include "values/box.h"
#include "values/conversions.h"
#include "values/direct_call.h"
#include "values/keyword_reader.h"
#include "values/value_binders.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

// Starts from the fields matchFields supplies and adds source_path and unresolved_path; the
// overload for a path result below sets neither, and its class binds neither property.
TarvoResolveMatch synthesisedMatch(const TarvoContextResolve& result) {
    TarvoResolveMatch match = matchFields(result);
    match.source_path = result.source_path;
    match.unresolved_path = result.unresolved_path;
    return match;
}

// A path result contributes only what matchFields supplies.
TarvoResolveMatch synthesisedMatch(const TarvoPathResolve& result) {
    return matchFields(result);
}

// A result without stored matches that did not fail and names a location, a
// schema or an endpoint stands for itself as its one match.
template <typename Result>
std::vector<TarvoResolveMatch> effectiveMatches(const Result& result) {
    // Stored matches take precedence and are returned as a copy, so the caller may move out of
    // them without touching the record.
    if (!result.matches.empty()) {
        return result.matches;
    }
    // A failed resolution yields an empty list, even when it also names a resolved path, a schema
    // or an endpoint.
    if (result.status == ResolverStatus::ERROR) {
        return {};
    }
    // Any one of the three is enough. For example, a result with no stored matches, a status other
    // than ERROR, schema_uid set and resolved_path unset yields a list of one match built from its
    // own fields. With all three unset, the list is empty.
    if (result.resolved_path || result.schema_uid || result.schema_endpoint) {
        return {synthesisedMatch(result)};
    }
    return {};
}

// Builds a context result from keyword arguments only. Each named keyword is read by KeywordReader
// into its field of a default-constructed result.
TarvoContextResolve makeContextResolve(const py::kwargs& kwargs) {
    const KeywordReader read(kwargs);
    TarvoContextResolve result;
    read.value("status", result.status);
    read.optionalText("source_path", result.source_path);
    read.optionalText("resolved_path", result.resolved_path);
    read.optionalText("unresolved_path", result.unresolved_path);
    read.context("context", result.context);
    read.optionalText("schema_uid", result.schema_uid);
    read.optionalText("schema_endpoint", result.schema_endpoint);
    read.optionalText("schema_endpoint_path", result.schema_endpoint_path);
    read.flag("used_deprecated_traversal", result.used_deprecated_traversal);
    return result;
}

// Follows the same pattern as the context result, but reads missing_context and furthest_segment,
// and reads neither source_path nor unresolved_path.
TarvoPathResolve makePathResolve(const py::kwargs& kwargs) {
    const KeywordReader read(kwargs);
    TarvoPathResolve result;
    read.value("status", result.status);
    read.optionalText("resolved_path", result.resolved_path);
    read.context("context", result.context);
    read.texts("missing_context", result.missing_context);
    read.optionalText("schema_uid", result.schema_uid);
    read.optionalText("schema_endpoint", result.schema_endpoint);
    read.optionalText("schema_endpoint_path", result.schema_endpoint_path);
    read.flag("used_deprecated_traversal", result.used_deprecated_traversal);
    read.optionalText("furthest_segment", result.furthest_segment);
    return result;
}

// Read-only properties that convert the stored field anew on every read. Each
// is bound with the type it declares, then read directly (DirectCall), since
// every resolution reads its status and its context or location.
template <typename Record>
class ResultProperties {
public:
    // Keeps only a reference to the class object, so a ResultProperties must not outlive the
    // py::class_ it was built on. Every method returns *this so that the bindings can be chained.
    explicit ResultProperties(py::class_<Record>& cls) : cls_(cls) {}

    // A new ResolverStatus object on every read, never the member itself.
    ResultProperties& status() {
        cls_.def_property_readonly("status", [](const Record& record) { return record.status; });
        // The status is copied into a new ResolverStatus before it is made into an object, so the
        // result never refers into the record's storage.
        readDirectly<Record>(cls_, "status", [statuses = BoundClass<ResolverStatus>()](const Record& record) {
            return statuses.make(ResolverStatus(record.status));
        });
        return *this;
    }
    ResultProperties& flag(const char* name, bool Record::*field) {
        cls_.def_property_readonly(name, [field](const Record& record) { return record.*field; });
        // py::bool_ hands back Python's True or False rather than a wrapped member.
        readDirectly<Record>(cls_, name, [field](const Record& record) -> py::object {
            return py::bool_(record.*field);
        });
        return *this;
    }
    ResultProperties& texts(const char* name, std::vector<std::string> Record::*field) {
        cls_.def_property_readonly(name, [field](const Record& record) { return record.*field; });
        readDirectly<Record>(cls_, name, [field](const Record& record) -> py::object {
            return textsToPython(record.*field);
        });
        return *this;
    }
    // None when unset, else a new str; declared as returning object.
    ResultProperties& text(const char* name, std::optional<std::string> Record::*field) {
        // This one lambda already returns py::object, so it serves both as the declared property
        // and as the direct reader.
        const auto read = [field](const Record& record) -> py::object { return optionalTextToPython(record.*field); };
        cls_.def_property_readonly(name, read);
        readDirectly<Record>(cls_, name, read);
        return *this;
    }
    ResultProperties& context() {
        // The Box holds a copy of the context, so changing it does not change the stored result.
        cls_.def_property_readonly("context", [](const Record& record) { return Box(record.context); });
        readDirectly<Record>(cls_, "context", [boxes = BoundClass<Box>()](const Record& record) {
            return boxes.make(Box(record.context));
        });
        return *this;
    }
    ResultProperties& matches() {
        // The list is recomputed through effectiveMatches on every read. Each item is a new object
        // made from a copy, so editing a returned match leaves the result untouched.
        cls_.def_property_readonly("matches", [](const Record& record) { return effectiveMatches(record); });
        readDirectly<Record>(cls_, "matches", [objects = BoundClass<TarvoResolveMatch>()](const Record& record) {
            std::vector<TarvoResolveMatch> matches = effectiveMatches(record);
            py::list list(matches.size());
            for (size_t i = 0; i < matches.size(); ++i) {
                list[i] = objects.make(std::move(matches[i]));
            }
            return list;
        });
        return *this;
    }

private:
    py::class_<Record>& cls_;
};

// The match and the context result share these field names, so one template binds both. The path
// result lists its own set of fields in bindPathResolve.
template <typename Record>
void bindMatchFields(ResultProperties<Record>& properties) {
    properties.status()
        .text("source_path", &Record::source_path)
        .text("resolved_path", &Record::resolved_path)
        .text("unresolved_path", &Record::unresolved_path)
        .context()
        .text("schema_uid", &Record::schema_uid)
        .text("schema_endpoint", &Record::schema_endpoint)
        .text("schema_endpoint_path", &Record::schema_endpoint_path)
        .flag("used_deprecated_traversal", &Record::used_deprecated_traversal);
}

void bindResolveMatch(py::module_& module) {
    py::class_<TarvoResolveMatch> cls(module, "TarvoResolveMatch",
                                      "Single candidate match produced during path or context resolution.");
    // A match is built empty. Unlike the two result classes, it takes no keyword constructor.
    cls.def(py::init<>());
    ResultProperties<TarvoResolveMatch> properties(cls);
    bindMatchFields(properties);
}

void bindContextResolve(py::module_& module) {
    py::class_<TarvoContextResolve> cls(module, "TarvoContextResolve",
                                        "Result object returned by `context_from_path`.");
    cls.def(py::init(&makeContextResolve));
    ResultProperties<TarvoContextResolve> properties(cls);
    bindMatchFields(properties);
    // Only the result classes expose matches; a single match is bound without this property.
    properties.matches();
}

void bindPathResolve(py::module_& module) {
    py::class_<TarvoPathResolve> cls(module, "TarvoPathResolve", "Result object returned by `path_from_context`.");
    cls.def(py::init(&makePathResolve));
    // The unnamed ResultProperties lives until the end of the statement, and cls outlives it, so
    // the chain is valid.
    ResultProperties<TarvoPathResolve>(cls)
        .status()
        .text("resolved_path", &TarvoPathResolve::resolved_path)
        .context()
        .texts("missing_context", &TarvoPathResolve::missing_context)
        .text("schema_uid", &TarvoPathResolve::schema_uid)
        .text("schema_endpoint", &TarvoPathResolve::schema_endpoint)
        .text("schema_endpoint_path", &TarvoPathResolve::schema_endpoint_path)
        .flag("used_deprecated_traversal", &TarvoPathResolve::used_deprecated_traversal)
        .text("furthest_segment", &TarvoPathResolve::furthest_segment)
        .matches();
}

}  // namespace

// TarvoResolveMatch is registered before the two result classes whose matches property produces
// its objects.
void bindResultRecords(py::module_& module) {
    bindResolveMatch(module);
    bindContextResolve(module);
    bindPathResolve(module);
}

}  // namespace tarvo::python

// TarvoConfig and TarvoParseOptions as Python classes.
// Tested by tests/python/test_records.py.
#include "module/module_source.h"

#include <map>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "tarvo/parse_options.h"
#include "tarvo/schema.h"
#include "values/box.h"
#include "values/conversions.h"
#include "values/errors.h"
#include "values/keyword_reader.h"
#include "values/record_properties.h"
#include "values/value_binders.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

// A context given as None raises here, as dict(None) does.
TarvoConfig makeConfig(const py::kwargs& kwargs) {
    const KeywordReader read(kwargs);
    TarvoConfig config;
    // Each context is filled only when its keyword is given; an absent keyword leaves the
    // default-constructed map.
    for (auto [key, field] : {std::pair{"global_variables", &TarvoConfig::global_variables},
                              std::pair{"functor_variables", &TarvoConfig::functor_variables},
                              std::pair{"placeholder_variables", &TarvoConfig::placeholder_variables}}) {
        if (auto given = read.get(key)) {
            config.*field = pythonToAnyMap(*given);
        }
    }
    read.flag("case_sensitive", config.case_sensitive);
    return config;
}

// A tuple is the (start, end) form; anything else must be one integer.
std::variant<int, std::pair<int, int>> segmentLimit(const py::object& value) {
    // Example: (2, 5) becomes the pair 2 and 5, and 3 stays 3. A list such as [2, 5] takes the
    // integer path and raises castError.
    if (PyTuple_Check(value.ptr())) {
        const auto pair = py::reinterpret_borrow<py::tuple>(value);
        py::object start = pair[0];
        py::object end = pair[1];
        return std::make_pair(castOrThrow<int>(start), castOrThrow<int>(end));
    }
    return castOrThrow<int>(value);
}

TarvoParseOptions makeParseOptions(const py::kwargs& kwargs) {
    const KeywordReader read(kwargs);
    TarvoParseOptions options;
    read.flag("include_deprecated", options.include_deprecated);
    read.flag("allow_partial", options.allow_partial);
    read.value("max_backtrack_iterations", options.max_backtrack_iterations);
    read.value("verbosity", options.verbosity);
    // toOptionalStringList turns None into an unset list and a single string into a one-item list,
    // so "a" becomes [a]. Any other value must load as a list of strings or raise castError.
    if (auto endpoint = read.get("endpoint")) {
        options.endpoint = toOptionalStringList(*endpoint);
    }
    if (auto schema = read.get("schema")) {
        options.schema = toOptionalStringList(*schema);
    }
    // Here None leaves the default in place, whereas None for endpoint or schema stores an unset
    // list.
    if (auto limit = read.get("segment_limit"); limit && !limit->is_none()) {
        options.segment_limit = segmentLimit(*limit);
    }
    if (auto placeholders = read.get("placeholders"); placeholders && !placeholders->is_none()) {
        // The container casters from pybind11/stl.h do the conversion; anything that does not load
        // raises castError.
        options.placeholders = castOrThrow<VariableMap>(*placeholders);
    }
    return options;
}

void bindTarvoConfig(py::module_& module) {
    py::class_<TarvoConfig> cls(module, "TarvoConfig",
                                "Resolver configuration values shared across schemas and functors.");
    // The no-argument constructor is listed first, so TarvoConfig() takes it; any keywords go to
    // makeConfig.
    cls.def(py::init<>()).def(py::init(&makeConfig));
    defContextProperty(cls, "global_variables", &TarvoConfig::global_variables);
    defContextProperty(cls, "functor_variables", &TarvoConfig::functor_variables);
    defContextProperty(cls, "placeholder_variables", &TarvoConfig::placeholder_variables);
    cls.def_readwrite("case_sensitive", &TarvoConfig::case_sensitive);
}

void bindTarvoParseOptions(py::module_& module) {
    // Its only constructor reads keywords, so TarvoParseOptions() runs it with none. endpoint,
    // schema, segment_limit and placeholders are taken from keywords but get no attribute here.
    py::class_<TarvoParseOptions>(module, "TarvoParseOptions",
                                  "Options that constrain schema loading and resolver traversal.")
        .def(py::init(&makeParseOptions))
        .def_readwrite("include_deprecated", &TarvoParseOptions::include_deprecated)
        .def_readwrite("allow_partial", &TarvoParseOptions::allow_partial)
        .def_readwrite("max_backtrack_iterations", &TarvoParseOptions::max_backtrack_iterations)
        .def_readwrite("verbosity", &TarvoParseOptions::verbosity);
}

}  // namespace

void bindConfigRecords(py::module_& module) {
    bindTarvoConfig(module);
    bindTarvoParseOptions(module);
}

}  // namespace tarvo::python

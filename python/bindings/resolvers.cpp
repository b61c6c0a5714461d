// The submodule tarvo.resolvers: GenericResolver and set_verbosity.
// Tested by tests/python/test_resolver.py.
#include "module/module_source.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings/core_call.h"
#include "module/binders.h"
#include "tarvo/logging.h"
#include "tarvo/registry.h"
#include "tarvo/resolvers/generic_resolver.h"
#include "values/bound_class.h"
#include "values/conversions.h"
#include "values/direct_call.h"
#include "values/errors.h"
#include "values/keyword_reader.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

using OptionalList = std::optional<std::vector<std::string>>;

// A core resolver, owned by its Python object; every call on it is a call
// into the core (bindings/core_call.h says how calls are serialised).
class BoundResolver {
public:
    // Builds the core resolver from the options, the schema uid and the configuration id, and
    // keeps it behind a unique_ptr that this object alone owns.
    BoundResolver(const TarvoParseOptions& options, const std::string& schema,
                       const std::string& configId)
        : resolver_(std::make_unique<resolvers::GenericResolver>(options, schema, configId)) {}

    // Gives the core resolver by reference; each function below converts its Python arguments
    // first and then holds a CoreCall only around its use of this.
    resolvers::GenericResolver& core() { return *resolver_; }

private:
    std::unique_ptr<resolvers::GenericResolver> resolver_;
};

// Collects the constructor's arguments before the resolver exists; configId stays "default" unless
// config_id is given.
struct ResolverArguments {
    TarvoParseOptions options;
    std::string schema;
    std::string configId = "default";

    // Options replace the earlier ones whole; their first schema uid, when
    // there is one, becomes the resolver's schema.
    void takeOptions(const TarvoParseOptions& given) {
        options = given;
        // Options with no schema, or an empty schema list, keep the schema chosen before:
        // positional options with schema ["a", "b"] set "a", and keyword options without one then
        // leave "a".
        if (given.schema && !given.schema->empty()) {
            schema = given.schema->front();
        }
    }
};

// Reads the value as a tuple, so a sequence such as [0, 3] gives (0, 3); items after the second
// are not read, and each of the two must cast to int or castOrThrow raises.
std::pair<int, int> segmentLimitPair(const py::object& value) {
    const py::tuple items(value);
    py::object start = items[0];
    py::object end = items[1];
    return {castOrThrow<int>(start), castOrThrow<int>(end)};
}

// Arguments the resolver does not know are ignored.
std::unique_ptr<BoundResolver> makeGenericResolver(const py::args& args, const py::kwargs& kwargs) {
    // Later sources override earlier ones: positional options, then keyword options, then
    // include_deprecated, schema, config_id and segment_limit on top, so schema="x" wins over the
    // options' first schema uid.
    ResolverArguments arguments;
    // Only the first positional argument is looked at, and only when it is a TarvoParseOptions;
    // any other positional arguments are dropped.
    if (!args.empty() && py::isinstance<TarvoParseOptions>(args[0])) {
        arguments.takeOptions(args[0].cast<const TarvoParseOptions&>());
    }
    const KeywordReader read(kwargs);
    // options=None counts as not given, leaving positional options in place.
    if (auto options = read.get("options"); options && !options->is_none()) {
        arguments.takeOptions(castOrThrow<TarvoParseOptions>(*options));
    }
    read.flag("include_deprecated", arguments.options.include_deprecated);
    read.text("schema", arguments.schema);
    read.text("config_id", arguments.configId);
    // segment_limit=None keeps whatever limit the options already carried.
    if (auto limit = read.get("segment_limit"); limit && !limit->is_none()) {
        arguments.options.segment_limit = segmentLimitPair(*limit);
    }
    return std::make_unique<BoundResolver>(arguments.options, arguments.schema, arguments.configId);
}

TarvoContextResolve contextFromPath(BoundResolver& self, const std::string& path,
                                    const py::object& endpoint, const py::object& schema) {
    // The endpoint and schema lists are converted from Python before the CoreCall, so the call's
    // scope covers the core alone.
    const OptionalList endpoints = toOptionalStringList(endpoint);
    const OptionalList schemas = toOptionalStringList(schema);
    // The lambda ends the CoreCall before the result is touched again.
    TarvoContextResolve result = [&] {
        const CoreCall call;
        return self.core().contextFromPath(path, endpoints, schemas);
    }();
    // A result without a source path is given the path exactly as it was passed in.
    if (!result.source_path) {
        result.source_path = path;
    }
    return result;
}

TarvoPathResolve pathFromContext(BoundResolver& self, const py::object& context,
                                 const py::object& endpoint, const py::object& schema,
                                 bool includeChildren) {
    // The context is converted to a Context map before the CoreCall begins, as are the two lists.
    const Context values = pythonToAnyMap(context);
    const OptionalList endpoints = toOptionalStringList(endpoint);
    const OptionalList schemas = toOptionalStringList(schema);
    const CoreCall call;
    return self.core().pathFromContext(values, endpoints, schemas, includeChildren);
}

std::vector<std::string> availableTemplates(BoundResolver& self, const py::object& schema) {
    const OptionalList schemas = toOptionalStringList(schema);
    const CoreCall call;
    return self.core().availableTemplates(schemas);
}

py::dict parseTemplateValue(BoundResolver& self, const std::string& value,
                            const std::string& templateName, const py::object& context,
                            const py::object& schema) {
    // context=None reaches the core as no map at all, not as an empty one.
    std::optional<Context> values;
    if (!context.is_none()) {
        values = pythonToAnyMap(context);
    }
    const OptionalList schemas = toOptionalStringList(schema);
    // Filled inside the block so the CoreCall ends before any Python dict is built.
    Context parsed;
    {
        const CoreCall call;
        parsed = self.core().parseTemplateValue(value, templateName, values, schemas);
    }
    py::dict result;
    // Each key goes through textToPython and each value through anyToPython.
    for (const auto& [key, entry] : parsed) {
        result[textToPython(key)] = anyToPython(entry);
    }
    return result;
}

std::string formatTemplateValue(BoundResolver& self, const py::object& context,
                                const std::string& templateName, const py::object& schema) {
    const Context values = pythonToAnyMap(context);
    const OptionalList schemas = toOptionalStringList(schema);
    const CoreCall call;
    return self.core().formatTemplateValue(values, templateName, schemas);
}

// No matching schema comes back as an empty optional, which pybind11's stl conversions give to
// Python as None.
std::optional<std::string> schemaFromPath(BoundResolver& self, const std::string& path) {
    const CoreCall call;
    return self.core().schemaFromPath(path);
}

// A path given as str, read in place; null for anything the bound method
// converts itself (bytes, a str without a UTF-8 form, another type).
std::optional<std::string> pathText(PyObject* path) {
    // A str subclass is not read here either and goes to the bound method.
    if (!PyUnicode_CheckExact(path)) {
        return std::nullopt;
    }
    Py_ssize_t size = 0;
    // Fails for a str with no UTF-8 form, such as one holding a lone surrogate; the error is
    // cleared because the bound method converts that path again and reports it itself.
    const char* text = PyUnicode_AsUTF8AndSize(path, &size);
    if (text == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    // The size is passed so that embedded null characters are kept.
    return std::string(text, static_cast<size_t>(size));
}

py::object argumentOrNone(PyObject* argument) {
    // An argument left out arrives as null and becomes None, the bound methods' default for
    // endpoint, schema and context.
    return argument != nullptr ? py::reinterpret_borrow<py::object>(argument) : py::none();
}

// Every resolution from Python is one of these two calls, so they take the
// direct way in; the bound methods still judge unusual arguments.
void resolveDirectly(py::handle cls) {
    DirectCall::method(cls, "context_from_path", typeid(BoundResolver), {"path", "endpoint", "schema"}, 1,
                       [results = BoundClass<TarvoContextResolve>()](void* self, PyObject* const* arguments) {
                           // An empty py::object returned from here hands the call to the bound
                           // method instead.
                           const std::optional<std::string> path = pathText(arguments[0]);
                           if (!path) {
                               return py::object();
                           }
                           return results.make(contextFromPath(*static_cast<BoundResolver*>(self), *path,
                                                               argumentOrNone(arguments[1]),
                                                               argumentOrNone(arguments[2])));
                       });
    DirectCall::method(cls, "path_from_context", typeid(BoundResolver),
                       {"context", "endpoint", "schema", "include_children"}, 1,
                       [results = BoundClass<TarvoPathResolve>()](void* self, PyObject* const* arguments) {
                           // include_children must be missing or an exact bool; anything else,
                           // such as 1, returns empty so the bound method converts it, and missing
                           // means false.
                           PyObject* includeChildren = arguments[3];
                           if (includeChildren != nullptr && !PyBool_Check(includeChildren)) {
                               return py::object();
                           }
                           return results.make(pathFromContext(*static_cast<BoundResolver*>(self),
                                                               argumentOrNone(arguments[0]),
                                                               argumentOrNone(arguments[1]),
                                                               argumentOrNone(arguments[2]),
                                                               includeChildren == Py_True));
                       });
}

void bindSetVerbosity(py::module_& module) {
    // pybind11 tries overloads in the order they are defined, so a Verbosity value matches this
    // one before the int overload.
    module.def(
        "set_verbosity", [](Verbosity verbosity) { setVerbosity(verbosity); },
        "Set the global Tarvo logging verbosity level using a `Verbosity` value.", py::arg("verbosity"));
    // Values outside the enum are stored as they are and switch logging off.
    module.def(
        "set_verbosity", [](int verbosity) { setVerbosity(static_cast<Verbosity>(verbosity)); },
        "Set the global Tarvo logging verbosity level from an integer value.", py::arg("verbosity"));
}

void bindGenericResolver(py::module_& module) {
    py::class_<BoundResolver> cls(module, "GenericResolver",
                                       "Primary resolver for converting between paths, URIs, and structured context.");
    // The constructor takes any positional and keyword arguments through makeGenericResolver,
    // which keeps those it knows.
    cls.def(py::init(&makeGenericResolver))
        .def("context_from_path", &contextFromPath,
             "Resolve a filesystem path or URI into a `TarvoContextResolve` result.", py::arg("path"),
             py::arg("endpoint") = py::none(), py::arg("schema") = py::none())
        .def("path_from_context", &pathFromContext,
             "Generate a path from context and return a `TarvoPathResolve` result.", py::arg("context"),
             py::arg("endpoint") = py::none(), py::arg("schema") = py::none(),
             py::arg("include_children") = false)
        .def("available_templates", &availableTemplates,
             "List template names visible to the resolver, optionally filtered by schema.",
             py::arg("schema") = py::none())
        .def("parse_template_value", &parseTemplateValue,
             "Extract context values from a single template-formatted value.", py::arg("value"),
             py::arg("template_name"), py::arg("context") = py::none(), py::arg("schema") = py::none())
        .def("format_template_value", &formatTemplateValue,
             "Render a template-formatted value from context data.", py::arg("context"),
             py::arg("template_name"), py::arg("schema") = py::none())
        .def("schema_from_path", &schemaFromPath,
             "Return the schema UID that best matches the supplied path, if any.", py::arg("path"));
    // Installed after the bound methods are defined, since unusual arguments still go on to those.
    resolveDirectly(cls);
}

}  // namespace

// set_verbosity and GenericResolver both land on the same module that is passed in.
void bindResolvers(py::module_& module) {
    bindSetVerbosity(module);
    bindGenericResolver(module);
}

}  // namespace tarvo::python

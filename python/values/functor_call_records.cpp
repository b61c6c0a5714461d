// The records of a functor call as Python classes: outputs, context, results and descriptions.
// Tested by tests/python/test_functor_records.py.
#include "module/module_source.h"

#include <map>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "tarvo/functor_types.h"
#include "tarvo/resource.h"
#include "values/conversions.h"
#include "values/errors.h"
#include "values/keyword_reader.h"
#include "values/record_properties.h"
#include "values/retired_values.h"
#include "values/value_binders.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

// Each entry must be a ResolvedValue (None matches no overload); the name is
// converted after its value. Every entry is converted before any is kept.
std::map<std::string, ResolvedValue> resolvedValues(const py::object& given) {
    // Anything that is not a dict goes through the built-in dict() first, so any mapping or
    // iterable of pairs is accepted. An object dict() refuses raises dict()'s own error.
    py::object dict = given;
    if (!PyDict_Check(given.ptr())) {
        dict = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyDict_Type))(given);
    }
    std::map<std::string, ResolvedValue> outputs;
    for (auto entry : py::reinterpret_borrow<py::dict>(dict)) {
        py::object name = py::reinterpret_borrow<py::object>(entry.first);
        py::object value = py::reinterpret_borrow<py::object>(entry.second);
        // Loading as a reference yields the ResolvedValue held by the Python object. It is copied
        // into resolved, so the map owns its values.
        ResolvedValue resolved = castOrThrow<const ResolvedValue&>(value);
        // insert_or_assign means that when two keys convert to the same text, the one iterated
        // later wins.
        outputs.insert_or_assign(pythonToText(name), std::move(resolved));
    }
    // The whole map is returned only after every entry has converted. A failure leaves the
    // caller's record untouched.
    return outputs;
}

py::dict resolvedValuesToDict(const std::map<std::string, ResolvedValue>& outputs) {
    py::dict dict;
    for (const auto& [name, value] : outputs) {
        // Each value is copied into a new Python object, and the dict is rebuilt on every read.
        // Editing the returned dict does not reach the record.
        dict[textToPython(name)] = py::cast(ResolvedValue(value));
    }
    return dict;
}

ParseResult makeParseResult(const py::kwargs& kwargs) {
    const KeywordReader read(kwargs);
    ParseResult result;
    read.flag("success", result.success);
    read.text("message", result.message);
    // outputs is read through get because it needs the mapping conversion above. A left-out key
    // keeps outputs empty.
    if (auto outputs = read.get("outputs")) {
        result.outputs = resolvedValues(*outputs);
    }
    return result;
}

FormatResult makeFormatResult(const py::kwargs& kwargs) {
    const KeywordReader read(kwargs);
    FormatResult result;
    read.flag("success", result.success);
    read.text("message", result.message);
    read.text("output", result.output);
    read.texts("matches", result.matches);
    return result;
}

// Both resource constructors share this. TarvoFunctorInfo derives from ExternalResource, so for it
// this fills the base part.
void readResource(const KeywordReader& read, ExternalResource& resource) {
    read.text("uid", resource.uid);
    read.text("name", resource.name);
    read.text("module", resource.module);
    // language goes through value<T>, so it must be an instance of the bound enum.
    read.value("language", resource.language);
    read.text("package", resource.package);
}

ExternalResource makeExternalResource(const py::kwargs& kwargs) {
    ExternalResource resource;
    readResource(KeywordReader(kwargs), resource);
    return resource;
}

TarvoFunctorInfo makeFunctorInfo(const py::kwargs& kwargs) {
    const KeywordReader read(kwargs);
    TarvoFunctorInfo info;
    readResource(read, info);
    // aliases is read after the base fields, so a failure in a base field is reported first.
    read.texts("aliases", info.aliases);
    return info;
}

// None leaves a context empty here; a property given None raises instead.
Context optionalContext(const py::object& value) {
    // pythonToAnyMap converts anything that is not None.
    return value.is_none() ? Context() : pythonToAnyMap(value);
}

FunctorContext makeFunctorContext(const py::object& context, const std::string& parent,
                                  const std::string& segment, const py::object& variables) {
    // context is converted before variables. When both fail, the error reported is the one for
    // context's value.
    Context converted = optionalContext(context);
    return FunctorContext{std::move(converted), parent, segment, optionalContext(variables)};
}

void bindFunctorOutput(py::module_& module) {
    py::class_<FunctorOutput> cls(module, "FunctorOutput", "Named functor output channel and its valid option set.");
    cls.def(py::init<>()).def(py::init<std::string, std::vector<std::string>>(), py::arg("name"),
                              py::arg("options") = std::vector<std::string>());
    defRetiringReadWrite(cls, "name", &FunctorOutput::name);
    defRetiringReadWrite(cls, "options", &FunctorOutput::options);
    // The repr shows only the name, not the options.
    cls.def("__repr__",
            [](const FunctorOutput& output) { return textToPython("FunctorOutput(name='" + output.name + "')"); });
}

void bindFunctorContext(py::module_& module) {
    py::class_<FunctorContext> cls(module, "FunctorContext", "Context passed to functor parse and format operations.");
    cls.def(py::init<>())
        .def(py::init(&makeFunctorContext), py::arg("context") = py::none(), py::arg("parent") = "",
             py::arg("segment") = "", py::arg("variables") = py::none());
    // Unlike the constructor, this property refuses None (see optionalContext).
    defContextProperty(cls, "context", &FunctorContext::context);
    defRetiringReadWrite(cls, "parent", &FunctorContext::parent);
    defRetiringReadWrite(cls, "segment", &FunctorContext::segment);
    defContextProperty(cls, "variables", &FunctorContext::variables);
}

void bindParseResult(py::module_& module) {
    py::class_<ParseResult> cls(module, "ParseResult", "Output of a functor parse operation.");
    // The keyword constructor reads success through KeywordReader::flag, while the property writes
    // it directly.
    cls.def(py::init<>()).def(py::init(&makeParseResult)).def_readwrite("success", &ParseResult::success);
    defRetiringReadWrite(cls, "message", &ParseResult::message);
    // outputs is read-only, so it can be set only through the keyword constructor's outputs key.
    cls.def_property_readonly("outputs",
                              [](const ParseResult& result) { return resolvedValuesToDict(result.outputs); });
}

void bindFormatResult(py::module_& module) {
    py::class_<FormatResult> cls(module, "FormatResult", "Output of a functor format operation.");
    cls.def(py::init<>()).def(py::init(&makeFormatResult)).def_readwrite("success", &FormatResult::success);
    defRetiringReadWrite(cls, "message", &FormatResult::message);
    defRetiringReadWrite(cls, "output", &FormatResult::output);
    defRetiringReadWrite(cls, "matches", &FormatResult::matches);
}

// `language` reads as an object referring to the field, as enum members do.
void bindResources(py::module_& module) {
    py::class_<ExternalResource> resource(module, "ExternalResource");
    resource.def(py::init<>()).def(py::init(&makeExternalResource));
    defRetiringReadWrite(resource, "uid", &ExternalResource::uid);
    defRetiringReadWrite(resource, "name", &ExternalResource::name);
    defRetiringReadWrite(resource, "module", &ExternalResource::module);
    resource.def_readwrite("language", &ExternalResource::language);
    defRetiringReadWrite(resource, "package", &ExternalResource::package);
    // ExternalResource is registered as the base, so TarvoFunctorInfo inherits uid, name, module,
    // language and package. It is accepted wherever an ExternalResource is expected, but not the
    // reverse.
    py::class_<TarvoFunctorInfo, ExternalResource> info(module, "TarvoFunctorInfo");
    info.def(py::init<>()).def(py::init(&makeFunctorInfo));
    defRetiringReadWrite(info, "aliases", &TarvoFunctorInfo::aliases);
}

}  // namespace

void bindResolvedValue(py::module_& module) {
    py::class_<ResolvedValue>(module, "ResolvedValue", "Resolved output value that may carry ambiguity information.")
        .def(py::init<>())
        .def(py::init([](const py::object& value, bool isAmbiguous) {
                 // value goes through pythonToAny. With the defaults, the result is None and not
                 // ambiguous.
                 return ResolvedValue{pythonToAny(value), isAmbiguous};
             }),
             py::arg("value") = py::none(), py::arg("is_ambiguous") = false)
        .def_property(
            "value", [](const ResolvedValue& resolved) { return anyToPython(resolved.value); },
            [](ResolvedValue& resolved, const py::object& value) {
                // The value is converted before replaceField runs, so a failing conversion leaves
                // the old value.
                replaceField(resolved, resolved.value, pythonToAny(value));
            })
        .def_readwrite("is_ambiguous", &ResolvedValue::is_ambiguous);
}

void bindFunctorCallRecords(py::module_& module) {
    // bindResolvedValue is not called here; only these five binders are.
    bindFunctorOutput(module);
    bindFunctorContext(module);
    bindParseResult(module);
    bindFormatResult(module);
    bindResources(module);
}

}  // namespace tarvo::python

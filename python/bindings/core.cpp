// The submodule tarvo.core: Registry, ExpressionParser, ExpressionEvaluator and FileSchemaLoader.
// Tested by tests/python/test_registry.py, test_expression_engine.py and test_schema_loader.py.
#include "module/module_source.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings/core_call.h"
#include "bindings/json_to_python.h"
#include "bindings/on_registry.h"
#include "bindings/python_functor_adapter.h"
#include "bindings/registry_functors.h"
#include "module/binders.h"
#include "tarvo/expressions/expression_evaluator.h"
#include "tarvo/expressions/expression_parser.h"
#include "tarvo/registry.h"
#include "tarvo/schema/file_schema_loader.h"
#include "values/collectable.h"
#include "values/conversions.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

using core::Registry;

// A registry that Python owns is deleted before the Python functors it held
// are released: their finalisers may call into other registries, never into
// one half gone.
struct OwnedRegistryDeleter {
    void operator()(Registry* registry) const {
        const DeferredReleases releases;
        RegistryFunctors::forget(*registry);
        delete registry;
    }
};

using OwnedRegistry = std::unique_ptr<Registry, OwnedRegistryDeleter>;
// Each component keeps the Python object of its registry alive (keep_alive),
// a reference the collector sees through the component's hooks: a functor of
// the registry that refers to the component closes a cycle it can free.
using Parser = OnRegistry<core::ExpressionParser>;
using Evaluator = OnRegistry<core::ExpressionEvaluator>;
using Loader = OnRegistry<core::FileSchemaLoader>;

// The description is a copy, as every argument of a call into the core:
// values/record_ownership.h counts on the core never reading a record that
// Python owns.
void registerFunctor(Registry& self, TarvoFunctorInfo info, py::object functor) {
    const CoreCall call;
    registerPythonFunctor(self, info, std::move(functor));
}

void registerFunctorInfo(Registry& self, TarvoFunctorInfo info) {
    const CoreCall call;
    self.registerFunctor(info, nullptr);
}

std::shared_ptr<IFunctor> getFunctor(Registry& self, const std::string& uid) {
    const CoreCall call;
    return PythonFunctorAdapter::lend(self.getFunctor(uid));
}

void bindRegistry(py::module_& module) {
    py::class_<Registry, OwnedRegistry>(
        module, "Registry", py::dynamic_attr(),
        collectable::hooks<Registry, &RegistryFunctors::visit, &RegistryFunctors::clear>())
        .def(py::init<const std::string&>(), py::arg("name") = "default")
        .def_static("instance", &Registry::instance, "Get or create a singleton instance of the registry.",
                    py::arg("key") = "tarvo", py::return_value_policy::reference)
        .def("name", inCore<Registry>(&Registry::name), "Get the registry name.")
        .def("register_functor", &registerFunctor, "Register a functor with its metadata and instance.",
             py::arg("info"), py::arg("functor"))
        .def("register_functor", &registerFunctorInfo, "Register functor metadata without an instance.",
             py::arg("info"))
        .def("get_functor_info", inCore<Registry>(&Registry::getFunctorInfo),
             "Get functor info by name, alias, or UID.", py::arg("name"))
        .def("get_functor", &getFunctor, "Get functor instance by UID.", py::arg("uid"))
        .def("get_all_functor_uids", inCore<Registry>(&Registry::getAllFunctorUids),
             "Get all registered functor UIDs.")
        .def("register_schema", inCore<Registry>(&Registry::registerSchema),
             "Register a schema with its metadata.", py::arg("info"))
        .def("get_schema_info", inCore<Registry>(&Registry::getSchemaInfo), "Get schema info by UID.",
             py::arg("uid"))
        .def("get_segmenter_info", inCore<Registry>(&Registry::getSegmenterInfo),
             "Get segmenter info by name or UID.", py::arg("name"))
        .def("get_schema", inCore<Registry>(&Registry::getSchema), "Get cached schema by UID.",
             py::arg("uid"))
        .def("clear", inCore<Registry>(&Registry::clear), "Clear all registered components and caches.")
        .def("clear_cache", inCore<Registry>(&Registry::clearCache),
             "Clear only caches, keeping registrations.");
}

// Later keys win over earlier ones that convert to the same text.
VariableMap aliasMap(const py::dict& aliases) {
    VariableMap map;
    for (const auto& [key, value] : aliases) {
        map.insert_or_assign(pythonToText(key), pythonToText(value));
    }
    return map;
}

// One format expression as a graph of its own, its inputs taken from the
// variables of the configuration and the context; its text is the output.
FormatResult evaluateFormatFromContext(core::ExpressionEvaluator& evaluator,
                                       const TarvoExpression& expression, const FunctorContext& context,
                                       const TarvoConfig& config) {
    TarvoExpressionGraph graph;
    graph.expressions = {expression};
    graph.mode = ExpressionMode::Format;
    graph.outputs = {"output"};
    const ParseResult evaluated = evaluator.evaluateGraph(graph, context, config);
    FormatResult result;
    if (!evaluated.success) {
        result.message = evaluated.message;
        return result;
    }
    const auto output = evaluated.outputs.find("output");
    const std::string* text =
        output == evaluated.outputs.end() ? nullptr : std::any_cast<std::string>(&output->second.value);
    if (text == nullptr) {
        result.message = "No output produced";
        return result;
    }
    result.success = true;
    result.message = "Success";
    result.output = *text;
    return result;
}

// The registry a component was made on, as the Python object given to it.
template <typename Component>
Registry& componentRegistry(const Component& self) {
    return self.registry();
}

void bindExpressionParser(py::module_& module) {
    py::class_<Parser>(module, "ExpressionParser", collectable::hooks<Parser>())
        .def(py::init([](Registry& registry, const py::dict& aliases) {
                 return std::make_unique<Parser>(registry, aliasMap(aliases));
             }),
             py::arg("registry"), py::arg("aliases") = py::dict(), py::keep_alive<1, 2>())
        .def_property_readonly("_registry", &componentRegistry<Parser>, py::return_value_policy::reference)
        .def("parse_expressions", inCore<Parser>(&core::ExpressionParser::parseExpressions),
             "Parse a list of expression strings into an expression graph.", py::arg("expressions"));
}

void bindExpressionEvaluator(py::module_& module) {
    py::class_<Evaluator>(module, "ExpressionEvaluator", collectable::hooks<Evaluator>())
        .def(py::init([](Registry& registry) { return std::make_unique<Evaluator>(registry); }),
             py::arg("registry"), py::keep_alive<1, 2>())
        .def_property_readonly("_registry", &componentRegistry<Evaluator>, py::return_value_policy::reference)
        .def("evaluate_graph", inCore<Evaluator>(&core::ExpressionEvaluator::evaluateGraph),
             "Evaluate an expression graph using dependency resolution.", py::arg("graph"),
             py::arg("context"), py::arg("config"))
        .def("evaluate_parse_expression",
             inCore<Evaluator>(&core::ExpressionEvaluator::evaluateParseExpression),
             "Evaluate a parse expression.", py::arg("expression"), py::arg("inputs"), py::arg("context"),
             py::arg("config"))
        .def("evaluate_format_expression",
             inCore<Evaluator>(&core::ExpressionEvaluator::evaluateFormatExpression),
             "Evaluate a format expression.", py::arg("expression"), py::arg("inputs"), py::arg("context"),
             py::arg("config"))
        .def(
            "evaluate_format_expression",
            // Copies, as in every operation bound through inCore.
            [](Evaluator& self, TarvoExpression expression, FunctorContext context, TarvoConfig config) {
                const CoreCall call;
                return evaluateFormatFromContext(self.component(), expression, context, config);
            },
            "Evaluate a format expression with inputs resolved from context.", py::arg("expression"),
            py::arg("context"), py::arg("config"));
}

std::vector<TarvoSchemaInfo> matchSchemas(Loader& self, const py::object& uidPattern, const py::object& path,
                                          const py::object& context) {
    const std::optional<std::string> pattern = pythonToOptionalText(uidPattern);
    const std::optional<std::string> location = pythonToOptionalText(path);
    std::optional<Context> values;
    if (!context.is_none()) {
        values = pythonToAnyMap(context);
    }
    const CoreCall call;
    return self.component().match(pattern, location, values);
}

// uid -> {"merged_data": document}; a uid without a stored document maps to
// an empty dict. The documents are copied before any is converted: making
// Python objects may run a finaliser that loads again and replaces them.
py::dict availableSchemasWithMergedData(Loader& self) {
    std::vector<std::pair<std::string, std::optional<Json::Value>>> documents;
    {
        const CoreCall call;
        for (const auto& uid : self.component().availableSchema()) {
            const Json::Value* document = self.component().getMergedDoc(uid);
            documents.emplace_back(uid, document ? std::optional<Json::Value>(*document) : std::nullopt);
        }
    }
    py::dict result;
    for (const auto& [uid, document] : documents) {
        py::dict entry;
        if (document) {
            entry["merged_data"] = jsonToPython(*document);
        }
        result[textToPython(uid)] = std::move(entry);
    }
    return result;
}

void bindSchemaLoader(py::module_& module) {
    py::class_<Loader>(module, "FileSchemaLoader", collectable::hooks<Loader>())
        .def(py::init([](Registry& registry) { return std::make_unique<Loader>(registry); }),
             py::arg("registry"), py::keep_alive<1, 2>())
        .def("preload", inCore<Loader>(&core::FileSchemaLoader::preload),
             "Preload all .tarvo files from TARVO_SCHEMA_PATH.")
        .def("match", &matchSchemas, "Match schemas by UID pattern, path, or context.",
             py::arg("uid_pattern") = py::none(), py::arg("path") = py::none(),
             py::arg("context") = py::none())
        .def("load_info", inCore<Loader>(&core::FileSchemaLoader::loadInfo), "Load schema info by UID.",
             py::arg("uid"))
        .def("load_schema", inCore<Loader>(&core::FileSchemaLoader::loadSchema),
             "Load a full Tarvo schema by UID.", py::arg("uid"))
        .def("available_schema", inCore<Loader>(&core::FileSchemaLoader::availableSchema),
             "Return a list of all available schema UIDs.")
        .def_property_readonly("_available_schemas", &availableSchemasWithMergedData,
                               "Internal: available schemas with merged data.");
}

}  // namespace

// Registry first: the other three take one in their constructors.
void bindCore(py::module_& module) {
    bindRegistry(module);
    bindExpressionParser(module);
    bindExpressionEvaluator(module);
    bindSchemaLoader(module);
}

}  // namespace tarvo::python

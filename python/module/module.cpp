// The module initialisation: PyInit_tarvo, the error translators and the binders in their order.
// Tested by tests/python/test_module.py.
#include "module/module_source.h"

#include <pybind11/pybind11.h>

#include "bindings/blocking_work_hooks.h"
#include "module/binders.h"
#include "values/errors.h"

namespace py = pybind11;

// The binding library's entry checks the interpreter version, creates the
// module and turns every failure below into an ImportError.
PYBIND11_MODULE(tarvo, module) {
    using namespace tarvo::python;

    registerErrorTranslators();
    module.doc() = "Schema-driven path and URI resolver bindings for the Tarvo C++ core.";
    bindEnums(module);
    bindTypes(module);

    py::module_ interfaces = module.def_submodule("interfaces", "Abstract interfaces");
    bindInterfaces(interfaces);
    py::module_ resolvers = module.def_submodule("resolvers", "Resolver implementations");
    bindResolvers(resolvers);
    py::module_ segmenters = module.def_submodule("segmenters", "Segmenter implementations");
    bindSegmenters(segmenters);
    py::module_ functors = module.def_submodule("functors", "Functor implementations");
    bindFunctors(functors);
    py::module_ core = module.def_submodule("core", "Core components: Registry, ExpressionParser, etc.");
    bindCore(core);

    module.attr("GenericResolver") = resolvers.attr("GenericResolver");
    module.attr("set_verbosity") = resolvers.attr("set_verbosity");

    installBoxJsonHook(module);
    defineSetLogLevel(module);
    refuseUnconstructedInstances();
    BlockingWorkHooks::install();
}

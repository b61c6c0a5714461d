// The submodule tarvo.functors: the core's built-in functor classes.
// Tested by tests/python/test_builtins.py.
#include "module/module_source.h"

#include <memory>

#include <pybind11/pybind11.h>

#include "module/binders.h"
#include "tarvo/functors/case_conversion.h"
#include "tarvo/functors/case_split.h"
#include "tarvo/functors/glob_functor.h"
#include "tarvo/functors/glob_tag_functor.h"
#include "tarvo/functors/lexicon_functor.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

// The core's own class, deriving from IFunctor in Python, with its default
// constructor and nothing else.
template <typename Functor>
void bindBuiltinFunctor(py::module_& module, const char* name) {
    py::class_<Functor, IFunctor, std::shared_ptr<Functor>>(module, name).def(py::init<>());
}

}  // namespace

void bindFunctors(py::module_& module) {
    using namespace functors;
    bindBuiltinFunctor<ConvertLowerCaseFunctor>(module, "ConvertLowerCaseFunctor");
    bindBuiltinFunctor<ConvertUpperCaseFunctor>(module, "ConvertUpperCaseFunctor");
    bindBuiltinFunctor<ConvertTitleCaseFunctor>(module, "ConvertTitleCaseFunctor");
    bindBuiltinFunctor<SplitCamelCaseFunctor>(module, "SplitCamelCaseFunctor");
    bindBuiltinFunctor<SplitSnakeCaseFunctor>(module, "SplitSnakeCaseFunctor");
    bindBuiltinFunctor<GlobFunctor>(module, "GlobFunctor");
    bindBuiltinFunctor<GlobTagFunctor>(module, "GlobTagFunctor");
    bindBuiltinFunctor<LexiconFunctor>(module, "LexiconFunctor");
}

}  // namespace tarvo::python

// registerBuiltins: the built-in functors and segmenters and their factories.
// Tested by tests/core/builtins_test.cpp.

#include "tarvo/builtins.h"

#include <memory>
#include <string>
#include <vector>

#include "tarvo/functors/case_conversion.h"
#include "tarvo/functors/case_split.h"
#include "tarvo/functors/glob_functor.h"
#include "tarvo/functors/glob_tag_functor.h"
#include "tarvo/functors/lexicon_functor.h"
#include "tarvo/registry.h"
#include "tarvo/segmenters/filesystem_segmenter.h"
#include "tarvo/segmenters/query_params_segmenter.h"
#include "tarvo/segmenters/uri_segmenter.h"

namespace tarvo::core {
namespace {

// Recorded as the package of every resource builtinResource makes, so all built-ins registered
// here share one package name.
constexpr const char* kPackage = "tarvo";

// Every call makes a fresh instance; the registry caches the first one.
template <typename Functor>
std::shared_ptr<IFunctor> makeFunctor() {
    return std::make_shared<Functor>();
}

// Counterpart of makeFunctor for segmenters: each instantiation is a distinct function that can be
// stored as a SegmenterFactory, and each call builds a new segmenter.
template <typename Segmenter>
std::shared_ptr<ISegmenter> makeSegmenter() {
    return std::make_shared<Segmenter>();
}

// The uid joins module and name with a dot: module "tarvo.impl.functors.glob" and name
// "GlobFunctor" give "tarvo.impl.functors.glob.GlobFunctor". The language is always Other.
ExternalResource builtinResource(const std::string& module, const std::string& name) {
    ExternalResource info;
    info.uid = module + "." + name;
    info.name = name;
    info.module = module;
    info.language = Language::Other;
    info.package = kPackage;
    return info;
}

// Functors are registered with aliases as well as the resource; segmenters, below, take none.
void addFunctor(Registry& registry, const std::string& module, const std::string& name,
                std::vector<std::string> aliases, FunctorFactory factory) {
    TarvoFunctorInfo info{builtinResource(module, name), std::move(aliases)};
    registry.registerFunctor(info, std::move(factory));
}

void addSegmenter(Registry& registry, const std::string& module, const std::string& name,
                  SegmenterFactory factory) {
    registry.registerSegmenter(builtinResource(module, name), std::move(factory));
}

}  // namespace

// Registers eight functors and three segmenters, with no uid or alias used twice among them.
void registerBuiltins(Registry& registry) {
    using namespace tarvo::functors;
    using namespace tarvo::segmenters;
    // Module prefixes shared by several functors; with builtinResource they give uids such as
    // "tarvo.impl.functors.case_split.SplitCamelCaseFunctor".
    const std::string caseConversion = "tarvo.impl.functors.case_conversion";
    const std::string caseSplit = "tarvo.impl.functors.case_split";
    addFunctor(registry, caseConversion, "ConvertLowerCaseFunctor",
               {"lower_case", "lowercase", "lower"}, makeFunctor<ConvertLowerCaseFunctor>);
    addFunctor(registry, caseConversion, "ConvertUpperCaseFunctor", {"upper_case", "uppercase"},
               makeFunctor<ConvertUpperCaseFunctor>);
    addFunctor(registry, caseConversion, "ConvertTitleCaseFunctor",
               {"title_case", "titlecase", "title"}, makeFunctor<ConvertTitleCaseFunctor>);
    addFunctor(registry, caseSplit, "SplitCamelCaseFunctor", {"camelcase", "CC"},
               makeFunctor<SplitCamelCaseFunctor>);
    addFunctor(registry, caseSplit, "SplitSnakeCaseFunctor", {"snakecase", "SC"},
               makeFunctor<SplitSnakeCaseFunctor>);
    addFunctor(registry, "tarvo.impl.functors.glob", "GlobFunctor", {"glob"},
               makeFunctor<GlobFunctor>);
    addFunctor(registry, "tarvo.impl.functors.glob_tag", "GlobTagFunctor", {"glob_tag"},
               makeFunctor<GlobTagFunctor>);
    addFunctor(registry, "tarvo.impl.functors.lexicon", "LexiconFunctor", {"lexicon", "L"},
               makeFunctor<LexiconFunctor>);

    // URISegmenter and QueryParamsSegmenter share one module, so their uids differ only in the
    // name part.
    addSegmenter(registry, "tarvo.impl.segmenters", "FilesystemSegmenter",
                 makeSegmenter<FilesystemSegmenter>);
    addSegmenter(registry, "tarvo.impl.segmenters.uri", "URISegmenter",
                 makeSegmenter<URISegmenter>);
    addSegmenter(registry, "tarvo.impl.segmenters.uri", "QueryParamsSegmenter",
                 makeSegmenter<QueryParamsSegmenter>);
}

}  // namespace tarvo::core

#include "tarvo/builtins.h"

#include <string>
#include <vector>

#include "tarvo/registry.h"

namespace tarvo::core {
namespace {

constexpr const char* kPackage = "tarvo";

void addFunctor(Registry& registry, const std::string& module, const std::string& name,
                std::vector<std::string> aliases, FunctorFactory factory) {
    TarvoFunctorInfo info;
    info.uid = module + "." + name;
    info.name = name;
    info.module = module;
    info.language = Language::Other;
    info.package = kPackage;
    info.aliases = std::move(aliases);
    registry.registerFunctor(info, std::move(factory));
}

void addSegmenter(Registry& registry, const std::string& module, const std::string& name,
                  SegmenterFactory factory) {
    ExternalResource info;
    info.uid = module + "." + name;
    info.name = name;
    info.module = module;
    info.language = Language::Other;
    info.package = kPackage;
    registry.registerSegmenter(info, std::move(factory));
}

}  // namespace

// The functor and segmenter classes are not available yet: descriptions only.
void registerBuiltins(Registry& registry) {
    const std::string caseConversion = "tarvo.impl.functors.case_conversion";
    const std::string caseSplit = "tarvo.impl.functors.case_split";
    addFunctor(registry, caseConversion, "ConvertLowerCaseFunctor",
               {"lower_case", "lowercase", "lower"}, nullptr);
    addFunctor(registry, caseConversion, "ConvertUpperCaseFunctor", {"upper_case", "uppercase"},
               nullptr);
    addFunctor(registry, caseConversion, "ConvertTitleCaseFunctor",
               {"title_case", "titlecase", "title"}, nullptr);
    addFunctor(registry, caseSplit, "SplitCamelCaseFunctor", {"camelcase", "CC"}, nullptr);
    addFunctor(registry, caseSplit, "SplitSnakeCaseFunctor", {"snakecase", "SC"}, nullptr);
    addFunctor(registry, "tarvo.impl.functors.glob", "GlobFunctor", {"glob"}, nullptr);
    addFunctor(registry, "tarvo.impl.functors.glob_tag", "GlobTagFunctor", {"glob_tag"}, nullptr);
    addFunctor(registry, "tarvo.impl.functors.lexicon", "LexiconFunctor", {"lexicon", "L"},
               nullptr);

    addSegmenter(registry, "tarvo.impl.segmenters", "FilesystemSegmenter", nullptr);
    addSegmenter(registry, "tarvo.impl.segmenters.uri", "URISegmenter", nullptr);
    addSegmenter(registry, "tarvo.impl.segmenters.uri", "QueryParamsSegmenter", nullptr);
}

}  // namespace tarvo::core

// Tests registerBuiltins: the built-in descriptions, classes and factories.

#include <gtest/gtest.h>

#include "core/log_capture.h"
#include "tarvo/builtins.h"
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

using Strings = std::vector<std::string>;

// True when the instance's dynamic type is T or derives from T. A null pointer casts to null, so a
// missing instance fails the check instead of crashing the test.
template <typename T, typename Base>
bool isA(const std::shared_ptr<Base>& instance) {
    return std::dynamic_pointer_cast<T>(instance) != nullptr;
}

// One expected built-in functor: its full uid, short name, module, aliases in the order the
// registry stores them, and a check on the class of the instance the registry builds.
struct FunctorRow {
    std::string uid;
    std::string name;
    std::string module;
    Strings aliases;
    std::function<bool(const std::shared_ptr<IFunctor>&)> hasClass;
};

// Each built-in functor must have its description and the right instance class. The registry must
// also list exactly these eight uids, in this order.
TEST(BuiltinsTest, FunctorDescriptionsAndClasses) {
    using namespace tarvo::functors;
    // Module prefixes shared by the case functors; each uid is module plus "." plus name, e.g. cc
    // + ".ConvertLowerCaseFunctor".
    const std::string cc = "tarvo.impl.functors.case_conversion";
    const std::string cs = "tarvo.impl.functors.case_split";
    const std::vector<FunctorRow> rows = {
        {cc + ".ConvertLowerCaseFunctor", "ConvertLowerCaseFunctor", cc,
         {"lower_case", "lowercase", "lower"}, isA<ConvertLowerCaseFunctor, IFunctor>},
        {cc + ".ConvertTitleCaseFunctor", "ConvertTitleCaseFunctor", cc,
         {"title_case", "titlecase", "title"}, isA<ConvertTitleCaseFunctor, IFunctor>},
        {cc + ".ConvertUpperCaseFunctor", "ConvertUpperCaseFunctor", cc,
         {"upper_case", "uppercase"}, isA<ConvertUpperCaseFunctor, IFunctor>},
        {cs + ".SplitCamelCaseFunctor", "SplitCamelCaseFunctor", cs, {"camelcase", "CC"},
         isA<SplitCamelCaseFunctor, IFunctor>},
        {cs + ".SplitSnakeCaseFunctor", "SplitSnakeCaseFunctor", cs, {"snakecase", "SC"},
         isA<SplitSnakeCaseFunctor, IFunctor>},
        {"tarvo.impl.functors.glob.GlobFunctor", "GlobFunctor", "tarvo.impl.functors.glob",
         {"glob"}, isA<GlobFunctor, IFunctor>},
        {"tarvo.impl.functors.glob_tag.GlobTagFunctor", "GlobTagFunctor",
         "tarvo.impl.functors.glob_tag", {"glob_tag"}, isA<GlobTagFunctor, IFunctor>},
        {"tarvo.impl.functors.lexicon.LexiconFunctor", "LexiconFunctor",
         "tarvo.impl.functors.lexicon", {"lexicon", "L"}, isA<LexiconFunctor, IFunctor>},
    };
    // No registerBuiltins call comes before the lookups, so a newly named Registry already holds
    // the built-ins.
    Registry registry("builtins-functors");
    Strings uids;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.uid);
        uids.push_back(row.uid);
        const auto info = registry.getFunctorInfo(row.uid);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->name, row.name);
        EXPECT_EQ(info->module, row.module);
        EXPECT_EQ(info->package, "tarvo");
        EXPECT_EQ(info->language, Language::Other);
        EXPECT_EQ(info->aliases, row.aliases);
        // getFunctor takes the full uid here and must hand back an instance of the row's own
        // class.
        EXPECT_TRUE(row.hasClass(registry.getFunctor(row.uid)));
    }
    // The vectors are compared element by element, so a change in registration order fails this
    // check.
    EXPECT_EQ(registry.getAllFunctorUids(), uids);
}

// Each built-in segmenter's uid must be its module plus its name, and its short class name must
// resolve to an instance of the matching class.
TEST(BuiltinsTest, SegmenterDescriptionsAndClasses) {
    using namespace tarvo::segmenters;
    Registry registry("builtins-segmenters");
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"tarvo.impl.segmenters.FilesystemSegmenter", "tarvo.impl.segmenters"},
        {"tarvo.impl.segmenters.uri.URISegmenter", "tarvo.impl.segmenters.uri"},
        {"tarvo.impl.segmenters.uri.QueryParamsSegmenter", "tarvo.impl.segmenters.uri"},
    };
    for (const auto& [uid, module] : rows) {
        const auto info = registry.getSegmenterInfo(uid);
        ASSERT_TRUE(info.has_value()) << uid;
        // E.g. module "tarvo.impl.segmenters.uri" and name "URISegmenter" must give the uid
        // "tarvo.impl.segmenters.uri.URISegmenter".
        EXPECT_EQ(info->uid, module + "." + info->name);
        EXPECT_EQ(info->package, "tarvo");
        EXPECT_EQ(info->language, Language::Other);
    }
    EXPECT_TRUE(isA<FilesystemSegmenter>(registry.getSegmenter("FilesystemSegmenter")));
    EXPECT_TRUE(isA<URISegmenter>(registry.getSegmenter("URISegmenter")));
    EXPECT_TRUE(isA<QueryParamsSegmenter>(registry.getSegmenter("QueryParamsSegmenter")));
}

// After clearCache, the next lookup calls the factory again, so it returns a different pointer
// from the instance fetched before.
TEST(BuiltinsTest, EachFactoryCallMakesANewInstance) {
    Registry registry("builtins-instances");
    const auto lower = registry.getFunctor("lower");
    const auto uri = registry.getSegmenter("URISegmenter");
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(uri, nullptr);
    registry.clearCache();
    EXPECT_NE(registry.getFunctor("lower"), lower);
    EXPECT_NE(registry.getSegmenter("URISegmenter"), uri);
}

// Registering the built-ins again over a filled registry logs one update per description but keeps
// the cached instance.
TEST(BuiltinsTest, RegisteringAgainReplacesDescriptionsAndKeepsInstances) {
    Registry registry("builtins-again");
    const auto glob = registry.getFunctor("glob");
    tarvo::testing::LogCapture log("tarvo");
    registerBuiltins(registry);
    EXPECT_EQ(registry.getFunctor("glob"), glob);
    // Eleven lines: one debug line for each of the eight functors and three segmenters registered
    // again.
    EXPECT_EQ(log.lines().size(), 11u);
    EXPECT_EQ(log.count("debug: Functor 'tarvo.impl.functors.glob.GlobFunctor' metadata updated"),
              1);
    EXPECT_EQ(log.count("debug: Segmenter 'tarvo.impl.segmenters.uri.URISegmenter' metadata updated"),
              1);
}

// After clear removes everything, registerBuiltins brings all eight functors back, and the
// segmenter is again found, here by the name "tarvo.URISegmenter".
TEST(BuiltinsTest, ClearedRegistryGetsThemBack) {
    Registry registry("builtins-cleared");
    registry.clear();
    registerBuiltins(registry);
    EXPECT_EQ(registry.getAllFunctorUids().size(), 8u);
    EXPECT_NE(registry.getSegmenter("tarvo.URISegmenter"), nullptr);
}

}  // namespace
}  // namespace tarvo::core

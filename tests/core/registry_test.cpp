// Tests Registry: name look-up, instance and schema caches.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/log_capture.h"
#include "tarvo/registry.h"

namespace tarvo::core {
namespace {

using tarvo::testing::LogCapture;

// Checks how Registry resolves names to functor, segmenter and schema descriptions, and how it
// caches what their factories build. Most tests make their own named Registry, which already holds
// built-in descriptions: kLowerUid resolves without any registration. getFunctor and getSegmenter
// resolve a name to a uid, then build through the registered factory and cache the product under
// that uid. The tests compare products by pointer and count factory calls. A LogCapture on "tarvo"
// checks which lookups and re-registrations log, and at what level.
const std::string kLowerUid = "tarvo.impl.functors.case_conversion.ConvertLowerCaseFunctor";
const std::string kUpperUid = "tarvo.impl.functors.case_conversion.ConvertUpperCaseFunctor";

// Both methods report success with empty results, so a product is never null and tests tell
// products apart only by pointer.
class StubFunctor : public IFunctor {
public:
    ParseResult parse(const std::vector<InputValue>&, const std::vector<FunctorOutput>&,
                      const FunctorContext&) override {
        return {true, "Success", {}};
    }
    FormatResult format(const std::vector<InputValue>&, const FunctorContext&) override {
        return {true, "Success", "", {}};
    }
};

// Every method returns an empty value or false; tests use only the pointer of a StubSegmenter.
class StubSegmenter : public ISegmenter {
public:
    std::string pathPattern() const override { return ""; }
    std::vector<std::string> splitPath(const std::string&, const std::string&) const override {
        return {};
    }
    std::string joinSegments(const std::string&, const std::vector<std::string>&) const override {
        return "";
    }
    bool matchesRoot(const std::string&, const std::string&) const override { return false; }
};

// The package defaults to "pkg", which the qualified lookup "pkg.Shared" in ResolutionOrderOfNames
// depends on.
TarvoFunctorInfo functorInfo(const std::string& uid, const std::string& name,
                             const std::string& module, std::vector<std::string> aliases = {},
                             const std::string& package = "pkg") {
    TarvoFunctorInfo info;
    info.uid = uid;
    info.name = name;
    info.module = module;
    info.package = package;
    info.aliases = std::move(aliases);
    return info;
}

// A factory that counts its calls and makes a new stub each time.
struct CountingFactory {
    // The count sits behind a shared_ptr so each factory handed out adds to the one number the
    // test reads through *calls.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    FunctorFactory factory() const {
        // Copying the shared_ptr into the lambda, rather than capturing this, keeps the factory
        // valid after the CountingFactory goes out of scope.
        auto counter = calls;
        return [counter]() -> std::shared_ptr<IFunctor> {
            ++*counter;
            return std::make_shared<StubFunctor>();
        };
    }
};

// Each name maps to the uid it must resolve to, or to nullopt when the lookup must fail. The cases
// show that matching is case-sensitive ("Lower") and that aliases match exactly ("upper" fails
// while "uppercase" resolves). A qualifier must fit the description's module or "tarvo";
// "lexicon.lower" fails because the alias belongs to the case_conversion module.
TEST(RegistryTest, FunctorLookupByUidNameAliasAndQualifiedName) {
    Registry registry("lookup");
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {kLowerUid, kLowerUid},
        {"ConvertLowerCaseFunctor", kLowerUid},
        {"lower", kLowerUid},
        {"lowercase", kLowerUid},
        {"tarvo.impl.functors.case_conversion.lower", kLowerUid},
        {"tarvo.lower", kLowerUid},
        {"tarvo.ConvertLowerCaseFunctor", kLowerUid},
        {"uppercase", kUpperUid},
        {"CC", "tarvo.impl.functors.case_split.SplitCamelCaseFunctor"},
        {"glob_tag", "tarvo.impl.functors.glob_tag.GlobTagFunctor"},
        {"LexiconFunctor", "tarvo.impl.functors.lexicon.LexiconFunctor"},
        {"Lower", std::nullopt},
        {"upper", std::nullopt},
        {"other.lower", std::nullopt},
        {"tarvo.impl.functors.lexicon.lower", std::nullopt},
        {"nosuch", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, uid] : cases) {
        const auto info = registry.getFunctorInfo(name);
        // ASSERT ends the loop on a mismatch, so info is dereferenced below only when it holds a
        // value.
        ASSERT_EQ(info.has_value(), uid.has_value()) << name;
        if (uid) {
            EXPECT_EQ(info->uid, *uid) << name;
        }
    }
}

TEST(RegistryTest, ResolutionOrderOfNames) {
    Registry registry("order");
    // Dropping the built-ins leaves only the descriptions registered here to compete for each
    // name.
    registry.clear();
    // Ascending uid order decides before name-versus-alias: "a.X" has the alias foo,
    // "b.Y" the name foo.
    registry.registerFunctor(functorInfo("b.Y", "foo", "b"), nullptr);
    registry.registerFunctor(functorInfo("a.X", "X", "a", {"foo"}), nullptr);
    EXPECT_EQ(registry.getFunctorInfo("foo")->uid, "a.X");

    // An exact uid wins over a name or alias of another functor.
    registry.registerFunctor(functorInfo("foo", "Plain", "m"), nullptr);
    EXPECT_EQ(registry.getFunctorInfo("foo")->uid, "foo");

    // A qualified name passes over descriptions whose prefix does not fit.
    registry.registerFunctor(functorInfo("m1.Shared", "Shared", "m1"), nullptr);
    registry.registerFunctor(functorInfo("m2.Shared", "Shared", "m2"), nullptr);
    EXPECT_EQ(registry.getFunctorInfo("m2.Shared")->uid, "m2.Shared");
    // Both Shared descriptions have the package "pkg", and ascending uid order picks m1 before m2.
    EXPECT_EQ(registry.getFunctorInfo("pkg.Shared")->uid, "m1.Shared");
    // The prefix m3 fits neither the module nor the package of either description.
    EXPECT_FALSE(registry.getFunctorInfo("m3.Shared").has_value());
}

TEST(RegistryTest, SegmenterLookupHasNoAliases) {
    Registry registry("segmenters");
    EXPECT_EQ(registry.getSegmenterInfo("URISegmenter")->uid,
              "tarvo.impl.segmenters.uri.URISegmenter");
    EXPECT_EQ(registry.getSegmenterInfo("tarvo.impl.segmenters.uri.QueryParamsSegmenter")->name,
              "QueryParamsSegmenter");
    EXPECT_EQ(registry.getSegmenterInfo("tarvo.FilesystemSegmenter")->uid,
              "tarvo.impl.segmenters.FilesystemSegmenter");
    // Segmenters have no aliases and no case folding, so only a uid, a name or a qualified name
    // resolves.
    EXPECT_FALSE(registry.getSegmenterInfo("uri").has_value());
    EXPECT_FALSE(registry.getSegmenterInfo("urisegmenter").has_value());
}

TEST(RegistryTest, InstancesAreCachedUnderTheResolvedUid) {
    Registry registry("cache");
    CountingFactory counting;
    registry.registerFunctor(functorInfo("test.Counted", "Counted", "test", {"counted"}),
                             counting.factory());

    // Only this first lookup runs the factory. The uid and name lookups below reach the same cache
    // entry because it is keyed by the resolved uid, not by the name asked.
    const auto byAlias = registry.getFunctor("counted");
    ASSERT_NE(byAlias, nullptr);
    EXPECT_EQ(registry.getFunctor("test.Counted"), byAlias);
    EXPECT_EQ(registry.getFunctor("Counted"), byAlias);
    EXPECT_EQ(*counting.calls, 1);

    // clearCache drops the built products but keeps descriptions and factories, so the next lookup
    // builds again and the count reaches 2.
    registry.clearCache();
    const auto fresh = registry.getFunctor("test.Counted");
    EXPECT_NE(fresh, byAlias);
    EXPECT_EQ(*counting.calls, 2);
}

TEST(RegistryTest, RegistrationKeepsFactoriesAndCaches) {
    Registry registry("reregister");
    CountingFactory first;
    CountingFactory second;
    const auto info = functorInfo("test.F", "F", "test");
    registry.registerFunctor(info, first.factory());
    const auto instance = registry.getFunctor("F");

    // A new factory does not displace the cached instance.
    registry.registerFunctor(info, second.factory());
    EXPECT_EQ(registry.getFunctor("F"), instance);
    EXPECT_EQ(*second.calls, 0);

    // An empty factory keeps the one registered before it.
    registry.registerFunctor(info, nullptr);
    registry.clearCache();
    EXPECT_NE(registry.getFunctor("F"), nullptr);
    EXPECT_EQ(*first.calls, 1);
    EXPECT_EQ(*second.calls, 1);
}

TEST(RegistryTest, MissingAndEmptyFactoriesGiveNullAndSayWhy) {
    Registry registry("factories");
    registry.registerFunctor(functorInfo("test.Described", "Described", "test", {"described"}),
                             nullptr);
    // The capture starts after registration, so the counts below come from the lookups alone.
    LogCapture log("tarvo");
    EXPECT_EQ(registry.getFunctor("described"), nullptr);
    EXPECT_EQ(registry.getFunctor("nosuch"), nullptr);
    // A description without a factory is an error naming the name asked and the uid it resolved
    // to; an unknown name is only a warning.
    EXPECT_EQ(log.count("error: Null factory for functor: described (resolved: test.Described)"), 1);
    EXPECT_EQ(log.count("warning: No factory for functor: nosuch"), 1);

    // Nothing was cached: asking again logs again.
    EXPECT_EQ(registry.getFunctor("described"), nullptr);
    EXPECT_EQ(log.count("error: Null factory for functor: described (resolved: test.Described)"), 2);
}

// Unlike a missing factory, a factory that returns null has its null cached: three lookups run it
// once and log nothing.
TEST(RegistryTest, NullProductIsCached) {
    Registry registry("null-product");
    auto calls = std::make_shared<int>(0);
    registry.registerFunctor(functorInfo("test.Null", "Null", "test"),
                             [calls]() -> std::shared_ptr<IFunctor> {
                                 ++*calls;
                                 return nullptr;
                             });
    LogCapture log("tarvo");
    EXPECT_EQ(registry.getFunctor("Null"), nullptr);
    EXPECT_EQ(registry.getFunctor("Null"), nullptr);
    EXPECT_EQ(registry.getFunctor("test.Null"), nullptr);
    EXPECT_EQ(*calls, 1);
    EXPECT_TRUE(log.lines().empty());
}

TEST(RegistryTest, FactoryExceptionPropagatesAndNothingIsCached) {
    Registry registry("throwing-factory");
    auto calls = std::make_shared<int>(0);
    registry.registerFunctor(functorInfo("test.Bad", "Bad", "test"),
                             [calls]() -> std::shared_ptr<IFunctor> {
                                 // The first call throws out of getFunctor, and the second call
                                 // succeeds, which shows the throw left no cache entry behind.
                                 if (++*calls == 1) throw std::runtime_error("no memory today");
                                 return std::make_shared<StubFunctor>();
                             });
    EXPECT_THROW(registry.getFunctor("Bad"), std::runtime_error);
    EXPECT_NE(registry.getFunctor("Bad"), nullptr);
    EXPECT_EQ(*calls, 2);
}

TEST(RegistryTest, SegmentersAreCachedAndReportedLikeFunctors) {
    Registry registry("segmenter-cache");
    auto calls = std::make_shared<int>(0);
    ExternalResource info{"test.seg.Mine", "Mine", "test.seg", Language::Other, "pkg"};
    registry.registerSegmenter(info, [calls]() -> std::shared_ptr<ISegmenter> {
        ++*calls;
        return std::make_shared<StubSegmenter>();
    });
    const auto segmenter = registry.getSegmenter("Mine");
    ASSERT_NE(segmenter, nullptr);
    EXPECT_EQ(registry.getSegmenter("test.seg.Mine"), segmenter);
    EXPECT_EQ(*calls, 1);

    ExternalResource bare{"test.seg.Bare", "Bare", "test.seg", Language::Other, "pkg"};
    registry.registerSegmenter(bare, nullptr);
    LogCapture log("tarvo");
    EXPECT_EQ(registry.getSegmenter("Bare"), nullptr);
    EXPECT_EQ(registry.getSegmenter("nosuch"), nullptr);
    EXPECT_EQ(log.count("error: Null factory for segmenter: Bare (resolved: test.seg.Bare)"), 1);
    EXPECT_EQ(log.count("warning: No factory for segmenter: nosuch"), 1);
}

// A name found once keeps giving its instance only while nothing changes what
// it resolves to.
TEST(RegistryTest, ShortNamesFollowNewRegistrationsAndClearedCaches) {
    Registry registry("segmenter-names");
    // The built-in segmenter resolves by its short name and is cached, so the second lookup
    // returns the same pointer.
    const auto builtin = registry.getSegmenter("FilesystemSegmenter");
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(registry.getSegmenter("FilesystemSegmenter"), builtin);

    // A uid that sorts first now answers to the same short name.
    ExternalResource earlier{"a.FilesystemSegmenter", "FilesystemSegmenter", "a", Language::Other, "pkg"};
    // "a.FilesystemSegmenter" sorts before the built-in uid, so the short name now resolves to it
    // and the instance cached under the old uid is passed over.
    registry.registerSegmenter(earlier, [] { return std::make_shared<StubSegmenter>(); });
    const auto replacement = registry.getSegmenter("FilesystemSegmenter");
    ASSERT_NE(replacement, nullptr);
    EXPECT_NE(replacement, builtin);
    EXPECT_EQ(registry.getSegmenter("FilesystemSegmenter"), replacement);

    registry.clearCache();
    const auto rebuilt = registry.getSegmenter("FilesystemSegmenter");
    EXPECT_NE(rebuilt, replacement);
    // After clearCache the short name builds anew, and the full uid reaches that same entry
    // because both resolve to one uid.
    EXPECT_EQ(registry.getSegmenter("a.FilesystemSegmenter"), rebuilt);

    CountingFactory counting;
    registry.registerFunctor(functorInfo("test.Named", "Named", "test", {"named"}), counting.factory());
    const auto functor = registry.getFunctor("named");
    EXPECT_EQ(registry.getFunctor("named"), functor);
    // clear removes descriptions and factories along with the caches, so even names whose products
    // were cached now give nullptr.
    registry.clear();
    EXPECT_EQ(registry.getFunctor("named"), nullptr);
    EXPECT_EQ(registry.getSegmenter("FilesystemSegmenter"), nullptr);
}

TEST(RegistryTest, MetadataUpdatesAreLogged) {
    Registry registry("updates");
    LogCapture log("tarvo");
    const auto info = functorInfo("test.U", "U", "test");
    registry.registerFunctor(info, nullptr);
    // Only the second registration of an existing uid logs "metadata updated", so each message
    // appears once.
    registry.registerFunctor(info, nullptr);
    ExternalResource segmenter{"test.S", "S", "test", Language::Other, "pkg"};
    registry.registerSegmenter(segmenter, nullptr);
    registry.registerSegmenter(segmenter, nullptr);
    EXPECT_EQ(log.count("debug: Functor 'test.U' metadata updated"), 1);
    EXPECT_EQ(log.count("debug: Segmenter 'test.S' metadata updated"), 1);
}

TEST(RegistryTest, SchemaDescriptionsAndCache) {
    Registry registry("schemas");
    TarvoSchemaInfo info;
    info.uid = "studio.shots";
    info.root_path = "/first";
    registry.registerSchema(info);
    auto schema = std::make_shared<TarvoSchema>();
    registry.cacheSchema("studio.shots", schema);

    LogCapture log("tarvo");
    info.root_path = "/second";
    // Overwriting a description warns once and logs nothing else, while the build cached at
    // cacheSchema stays returned; rebuilding is left to the caller.
    registry.registerSchema(info);
    EXPECT_EQ(log.count("warning: Schema 'studio.shots' is being overwritten with new metadata"), 1);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(registry.getSchemaInfo("studio.shots")->root_path, "/second");
    EXPECT_EQ(registry.getSchema("studio.shots"), schema);

    // Schemas are found by exact uid only.
    EXPECT_FALSE(registry.getSchemaInfo("shots").has_value());
    EXPECT_EQ(registry.getSchema("shots"), nullptr);

    // clearCache drops the cached build but keeps the registered description.
    registry.clearCache();
    EXPECT_EQ(registry.getSchema("studio.shots"), nullptr);
    EXPECT_TRUE(registry.getSchemaInfo("studio.shots").has_value());
}

// Descriptions taken as one table end as if each had been registered in turn.
TEST(RegistryTest, SchemaDescriptionsTakenAsATable) {
    const auto described = [](const std::string& uid, const std::string& root) {
        TarvoSchemaInfo info;
        info.uid = uid;
        info.root_path = root;
        return info;
    };
    const auto table = [&](const std::string& root) {
        return std::map<std::string, TarvoSchemaInfo>{{"a", described("a", root)}, {"b", described("b", root)}};
    };
    struct Case {
        const char* name;
        std::vector<std::string> registeredBefore;
        // Each uid in repeated stands for one more registration of it during registerSchemas. A
        // warning is expected for every registration that finds a description already there. In
        // "both", b meets its earlier description and a meets its own repeat, giving {"a", "b"}.
        std::vector<std::string> repeated;
        std::vector<std::string> warned;
    };
    const std::vector<Case> cases = {
        {"into an empty registry", {}, {}, {}},
        {"uids registered twice on their way", {}, {"b", "b"}, {"b", "b"}},
        {"over descriptions already there", {"a", "c"}, {}, {"a"}},
        {"both", {"b"}, {"a"}, {"a", "b"}},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        Registry registry("schema-table");
        for (const std::string& uid : entry.registeredBefore) registry.registerSchema(described(uid, "/old"));
        const auto schema = std::make_shared<TarvoSchema>();
        registry.cacheSchema("a", schema);
        LogCapture log("tarvo");
        registry.registerSchemas(table("/new"), entry.repeated);
        EXPECT_EQ(log.lines().size(), entry.warned.size());
        for (const std::string uid : {"a", "b"}) {
            const int warnings = static_cast<int>(std::count(entry.warned.begin(), entry.warned.end(), uid));
            EXPECT_EQ(log.count("warning: Schema '" + uid + "' is being overwritten with new metadata"), warnings)
                << uid;
            // Whatever came before, the table's descriptions win, so both uids end with the root
            // "/new".
            EXPECT_EQ(registry.getSchemaInfo(uid)->root_path, "/new") << uid;
        }
        // "c" is not in the table and survives only when it was registered before: taking a table
        // adds and replaces entries but does not remove any.
        const bool keptC = std::count(entry.registeredBefore.begin(), entry.registeredBefore.end(), "c") != 0;
        EXPECT_EQ(registry.getSchemaInfo("c").has_value(), keptC);
        // Cached builds are left to the caller, as registerSchema leaves them.
        EXPECT_EQ(registry.getSchema("a"), schema);
    }
}

// A build remembers the document it came from; a build of another document is dropped.
TEST(RegistryTest, CachedBuildsKnowTheirSource) {
    Registry registry("schema-sources");
    const auto schema = std::make_shared<TarvoSchema>();
    const SchemaSource source{11, 22};

    registry.cacheSchema("s", schema, source);
    EXPECT_EQ(registry.getSchemaSource("s"), source);
    // A value that matches the recorded source (11) keeps the build. A different one (12) drops
    // both the build and its source, as the checks below show.
    registry.dropStaleSchema("s", 11);
    EXPECT_EQ(registry.getSchema("s"), schema);
    registry.dropStaleSchema("s", 12);
    EXPECT_EQ(registry.getSchema("s"), nullptr);
    EXPECT_FALSE(registry.getSchemaSource("s").has_value());

    // A failed build is remembered as a null schema of its source.
    registry.cacheSchema("f", nullptr, source);
    EXPECT_EQ(registry.getSchema("f"), nullptr);
    EXPECT_EQ(registry.getSchemaSource("f"), source);

    // A build cached without a source is never taken for stale.
    registry.cacheSchema("s", schema, source);
    // Caching again without a source clears the one recorded before, and dropStaleSchema then
    // leaves the build in place whatever value it is given.
    registry.cacheSchema("s", schema);
    EXPECT_FALSE(registry.getSchemaSource("s").has_value());
    registry.dropStaleSchema("s", 99);
    EXPECT_EQ(registry.getSchema("s"), schema);

    // clearCache forgets recorded sources along with the builds.
    registry.clearCache();
    EXPECT_FALSE(registry.getSchemaSource("f").has_value());
}

TEST(RegistryTest, ClearForgetsEverythingIncludingBuiltins) {
    Registry registry("clear");
    // A description with an empty uid is registered so the check on "" below shows that clear
    // removes it too.
    registry.registerSchema(TarvoSchemaInfo{});
    registry.clear();
    EXPECT_TRUE(registry.getAllFunctorUids().empty());
    EXPECT_FALSE(registry.getFunctorInfo("lower").has_value());
    EXPECT_FALSE(registry.getSegmenterInfo("URISegmenter").has_value());
    EXPECT_FALSE(registry.getSchemaInfo("").has_value());
    // With the built-in description gone, even the full built-in uid yields no product.
    EXPECT_EQ(registry.getFunctor(kLowerUid), nullptr);
}

TEST(RegistryTest, NamedInstancesAreSharedPerName) {
    // instance returns one shared Registry per name, so the two "registry-test-a" calls give the
    // same object.
    Registry& first = Registry::instance("registry-test-a");
    Registry& again = Registry::instance("registry-test-a");
    Registry& other = Registry::instance("registry-test-b");
    EXPECT_EQ(&first, &again);
    EXPECT_NE(&first, &other);
    EXPECT_EQ(first.name(), "registry-test-a");
    EXPECT_EQ(other.name(), "registry-test-b");
    // Both registries, made fresh under names no other test uses, hold the same 8 built-in functor
    // uids.
    EXPECT_EQ(first.getAllFunctorUids().size(), 8u);
    EXPECT_EQ(other.getAllFunctorUids().size(), 8u);
}

}  // namespace
}  // namespace tarvo::core

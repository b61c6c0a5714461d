// Tests FileSchemaLoader: discovery, imports, inheritance, match and builds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/schema_path_scope.h"
#include "core/functors/temp_directory.h"
#include "schema/segment_reader.h"
#include "tarvo/expression.h"
#include "tarvo/logging.h"
#include "tarvo/registry.h"
#include "tarvo/resolvers/generic_resolver.h"
#include "tarvo/schema/file_schema_loader.h"

namespace tarvo::core {
namespace {

namespace fs = std::filesystem;

// Fixture directories come from the TARVO_TEST_DATA_DIR compile-time definition.
const fs::path kLoaderData = fs::path(TARVO_TEST_DATA_DIR) / "loader";
const fs::path kBuildingData = fs::path(TARVO_TEST_DATA_DIR) / "building";

using SchemaPath = test_support::SchemaPathScope;

// The test reads the loader's messages by capturing standard output around the action, so it
// depends on the log being written there.
std::string captureLog(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RootPathsAreRewritten expects the root of "deep" to be "/mnt/show/deep", which follows
        // this value.
        setenv("TARVO_TEST_ROOT", "/mnt/show", 1);
        // Detail verbosity makes informational lines such as "Discovered 10 schema files" appear
        // in the capture. TearDown lowers it again.
        setVerbosity(Verbosity::Detail);
    }
    void TearDown() override { setVerbosity(Verbosity::Quiet); }

    // Search path: the first fixture directory, an empty entry, a missing one, the second.
    std::string searchPath() const {
        // The result is "one::missing:two:". It contains an empty entry between two others, a
        // missing directory and a trailing empty entry.
        return (kLoaderData / "one").string() + "::" + (kLoaderData / "missing").string() + ":" +
               (kLoaderData / "two").string() + ":";
    }

    Registry registry{"loader-test"};
};

TEST_F(LoaderTest, DiscoversSchemaFilesAndSkipsBadOnes) {
    SchemaPath path(searchPath());
    FileSchemaLoader loader(registry);
    const std::string log = captureLog([&] { loader.preload(); });

    // The order is part of the check. "bad" and "bad_import" are absent because both fail to load.
    const std::vector<std::string> expected = {"common",     "cycle_a",  "cycle_b",  "deep",
                                               "dup",        "film.base", "film.child", "importer",
                                               "self",       "shared"};
    EXPECT_EQ(loader.availableSchema(), expected);
    EXPECT_NE(log.find("JSON5 parse error in " + (kLoaderData / "one" / "bad.tarvo").string()), std::string::npos);
    EXPECT_NE(log.find("Error loading " + (kLoaderData / "one" / "bad_import.tarvo").string()), std::string::npos);
    EXPECT_NE(log.find("Search path directory does not exist: " + (kLoaderData / "missing").string()),
              std::string::npos);
    // 10 is the number of uids in expected, not counting the two files that failed.
    EXPECT_NE(log.find("Discovered 10 schema files"), std::string::npos);
    EXPECT_NE(log.find("Import not found: lib/missing (from "), std::string::npos);
    EXPECT_NE(log.find("Schema 'dup' is being overwritten with new metadata"), std::string::npos);
    EXPECT_TRUE(registry.getSchemaInfo("film.child").has_value());
}

TEST_F(LoaderTest, UnsetAndEmptySearchPath) {
    {
        // With the variable unset, a message is logged and discovery never runs, so no
        // "Discovered" line appears.
        SchemaPath unset(std::nullopt);
        FileSchemaLoader loader(registry);
        const std::string log = captureLog([&] { loader.preload(); });
        EXPECT_NE(log.find("TARVO_SCHEMA_PATH environment variable not set"), std::string::npos);
        EXPECT_EQ(log.find("Discovered"), std::string::npos);
        EXPECT_TRUE(loader.availableSchema().empty());
    }
    {
        // A variable that is set but empty still runs discovery, which finds nothing.
        SchemaPath empty(std::string(""));
        FileSchemaLoader loader(registry);
        const std::string log = captureLog([&] { loader.preload(); });
        EXPECT_NE(log.find("Discovered 0 schema files"), std::string::npos);
    }
}

TEST_F(LoaderTest, RootPathsAreRewritten) {
    SchemaPath path(searchPath());
    FileSchemaLoader loader(registry);
    loader.preload();
    EXPECT_EQ(loader.loadInfo("film.base").root_path, (kLoaderData / "one" / "projects").string());
    EXPECT_EQ(loader.loadInfo("deep").root_path, "/mnt/show/deep");
    // A root path with a URL scheme is kept exactly as written.
    EXPECT_EQ(loader.loadInfo("importer").root_path, "s3://bucket/x");
    // A schema with no root path reads back as an empty string.
    EXPECT_EQ(loader.loadInfo("common").root_path, "");
    // path records the file the schema was read from, however deep it was.
    EXPECT_EQ(*loader.loadInfo("deep").path, (kLoaderData / "one" / "sub" / "deeper" / "deep.tarvo").string());
}

// Every way a file reaches the loader expands its root path the same way; a
// name no environment variable can have ('=' or NUL in it) is unset on each.
TEST_F(LoaderTest, RootPathsExpandAlikeOnEveryLoadPath) {
    setenv("TARVO_TEST_EQ", "k=v", 1);
    setenv("TARVO_TEST_NUL", "v", 1);
    struct Case {
        std::string reference;  // as written in the schema file (JSON5)
        std::string expanded;
    };
    // A name containing '=' or NUL expands to empty. It is not cut at that character: cutting
    // "TARVO_TEST_NUL\0x" at the NUL would have given "v". The last two cases show that valid
    // names still expand, including to a value that contains '='.
    const std::vector<Case> cases = {
        {"${TARVO_TEST_EQ=k}", ""},
        {"${TARVO_TEST_NUL\\u0000x}", ""},
        {"${TARVO_TEST_NUL}", "v"},
        {"${TARVO_TEST_EQ}", "k=v"},
    };
    struct LoadPath {
        const char* name;
        std::function<void(FileSchemaLoader&, const std::string& rooted, const std::string& other)> load;
    };
    const std::vector<LoadPath> paths = {
        {"first load", [](FileSchemaLoader& loader, const std::string&, const std::string&) { loader.preload(); }},
        {"discovery",
         [](FileSchemaLoader& loader, const std::string&, const std::string&) { loader.discoverFiles(); }},
        {"one file",
         [](FileSchemaLoader& loader, const std::string& rooted, const std::string&) { loader.loadFileInfo(rooted); }},
        {"a first load after another file",
         [](FileSchemaLoader& loader, const std::string&, const std::string& other) {
             loader.loadFileInfo(other);
             loader.preload();
         }},
    };
    for (const Case& c : cases) {
        testing::TempDirectory directory;
        const std::string rooted = (directory.path() / "rooted.tarvo").string();
        const std::string other = (directory.path() / "other.tarvo").string();
        std::ofstream(rooted) << "{uid: 'rooted', root_path: '/r/" << c.reference << "/x'}";
        std::ofstream(other) << "{uid: 'other'}";
        SchemaPath path(directory.str());
        for (const LoadPath& loadPath : paths) {
            SCOPED_TRACE(c.reference + ", " + loadPath.name);
            Registry registry("root-path-expansion");
            FileSchemaLoader loader(registry);
            loadPath.load(loader, rooted, other);
            // Both the loader's own view and the registry's copy must show the same expansion.
            EXPECT_EQ(loader.loadInfo("rooted").root_path, "/r/" + c.expanded + "/x");
            EXPECT_EQ(registry.getSchemaInfo("rooted")->root_path, "/r/" + c.expanded + "/x");
        }
    }
}

TEST_F(LoaderTest, ImportsMergeWithoutOverriding) {
    SchemaPath path(searchPath());
    FileSchemaLoader loader(registry);
    loader.preload();
    const Json::Value* doc = loader.getMergedDoc("importer");
    ASSERT_NE(doc, nullptr);
    const Json::Value& templates = (*doc)["templates"];
    EXPECT_EQ(templates["mine"]["pattern"].asString(), "importer");
    EXPECT_EQ(templates["shared"]["pattern"].asString(), "common");  // the earlier import wins
    EXPECT_EQ(templates["only_shared"]["pattern"].asString(), "s");
    const Json::Value& config = (*doc)["config"];
    // Variables from the importer and its imports sit side by side in one object under config.
    EXPECT_EQ(config["variables"]["j"].asInt(), 2);
    EXPECT_EQ(config["variables"]["k"].asInt(), 1);
    EXPECT_EQ(config["variables"]["m"].asInt(), 3);
    EXPECT_TRUE(config["case_sensitive"].asBool());
    EXPECT_TRUE((*doc)["aliases"].isMember("up"));
    // An unknown uid yields nullptr rather than an exception.
    EXPECT_EQ(loader.getMergedDoc("nothing"), nullptr);
}

TEST_F(LoaderTest, ImportCyclesTerminate) {
    SchemaPath path(searchPath());
    FileSchemaLoader loader(registry);
    loader.preload();
    // Each side of the cycle still receives the other's templates.
    EXPECT_TRUE((*loader.getMergedDoc("cycle_a"))["templates"].isMember("from_b"));
    EXPECT_TRUE((*loader.getMergedDoc("cycle_b"))["templates"].isMember("from_a"));
    // A file that imports itself still produces a merged document.
    EXPECT_NE(loader.getMergedDoc("self"), nullptr);
}

TEST_F(LoaderTest, DeclarationsRegisterDescriptionsOnly) {
    SchemaPath path(searchPath());
    FileSchemaLoader loader(registry);
    loader.preload();

    // Declarations register descriptions only. getFunctor is still null for a declared uid.
    const auto f = registry.getFunctorInfo("studio.fx.F");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->uid, "studio.fx.F");
    EXPECT_EQ(f->package, "tarvo");
    EXPECT_EQ(f->language, Language::Other);
    EXPECT_EQ(registry.getFunctorInfo("studio.G")->language, Language::Other);
    EXPECT_EQ(registry.getFunctorInfo("studio.H")->language, Language::Python);
    // Looking up "gee" returns the description whose uid is "studio.G".
    EXPECT_EQ(registry.getFunctorInfo("gee")->uid, "studio.G");
    EXPECT_EQ(registry.getFunctor("studio.G"), nullptr);

    // The bare string Split declares nothing; the name Split finds the dotted declaration.
    EXPECT_EQ(registry.getSegmenterInfo("Split")->uid, ".Split");
    const auto dotted = registry.getSegmenterInfo(".Split");
    ASSERT_TRUE(dotted.has_value());
    EXPECT_EQ(dotted->name, "Split");
    // A name whose only dot comes first has an empty module.
    EXPECT_EQ(dotted->module, "");
    const auto custom = registry.getSegmenterInfo("studio.seg.Custom");
    ASSERT_TRUE(custom.has_value());
    // The module is everything before the last dot, "studio.seg" here, and the package is the
    // first part, "studio".
    EXPECT_EQ(custom->module, "studio.seg");
    EXPECT_EQ(custom->package, "studio");
    EXPECT_EQ(registry.getSegmenterInfo("studio.seg.Obj")->package, "studio");
}

TEST_F(LoaderTest, InheritanceFillsEmptyFields) {
    SchemaPath path(searchPath());
    FileSchemaLoader loader(registry);
    loader.preload();
    const TarvoSchemaInfo child = loader.loadInfo("film.child");
    const TarvoSchemaInfo base = loader.loadInfo("film.base");
    EXPECT_EQ(child.root_path, base.root_path);
    EXPECT_EQ(child.segmenter_uid, "FilesystemSegmenter");
    EXPECT_EQ(child.path_pattern, "(?i)/projects/");
    // Inheritance fills only empty fields. The child's own functor list, of size 1, is not merged
    // with the parent's.
    EXPECT_EQ(child.functor_uids.size(), 1u);  // its own list is kept
    EXPECT_EQ(registry.getSchemaInfo("film.child")->root_path, base.root_path);
}

TEST_F(LoaderTest, MatchFiltersAndOrders) {
    SchemaPath path(searchPath());
    FileSchemaLoader loader(registry);
    loader.preload();
    const std::string projects = (kLoaderData / "one" / "projects").string();

    auto uids = [](const std::vector<TarvoSchemaInfo>& infos) {
        std::vector<std::string> result;
        for (const auto& info : infos) result.push_back(info.uid);
        return result;
    };
    // The pattern is a case-insensitive wildcard, so "FILM.*" finds both "film." schemas.
    EXPECT_EQ(uids(loader.match(std::string("FILM.*"), std::nullopt, std::nullopt)),
              (std::vector<std::string>{"film.child", "film.base"}));
    EXPECT_EQ(uids(loader.match(std::string("film*"), projects + "/alpha", std::nullopt)),
              (std::vector<std::string>{"film.child", "film.base"}));
    // A location outside their root excludes both, even though the uid pattern matches.
    EXPECT_TRUE(loader.match(std::string("film*"), std::string("/elsewhere/projects/alpha"), std::nullopt).empty());
    // A uid without wildcards is matched whole, in any case.
    for (const std::string literal : {"film.base", "FILM.Base"}) {
        EXPECT_EQ(uids(loader.match(literal, std::nullopt, std::nullopt)), std::vector<std::string>{"film.base"});
    }
    for (const std::string literal : {"film.bas", "film.basex", "film.bose", ""}) {
        EXPECT_TRUE(loader.match(literal, std::nullopt, std::nullopt).empty()) << literal;
    }

    const Context shot{{"kind", std::string("shot")}};
    const Context number{{"kind", 5}};
    // The context value must equal the schema's value, and its type matters: "shot" matches
    // "deep", and the number 5 matches nothing.
    EXPECT_EQ(uids(loader.match(std::nullopt, std::nullopt, shot)), std::vector<std::string>{"deep"});
    EXPECT_TRUE(loader.match(std::nullopt, std::nullopt, number).empty());

    // With no filter at all, every available schema is returned, sorted so that the longest root
    // path comes first.
    const auto all = loader.match(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(all.size(), loader.availableSchema().size());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.root_path.size() > b.root_path.size();
    }));
}

TEST_F(LoaderTest, LoadInfoOfUnknownUidThrows) {
    FileSchemaLoader loader(registry);
    try {
        loader.loadInfo("nope");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Schema UID 'nope' not found");
    }
    EXPECT_THROW(loader.loadSchema("nope"), std::invalid_argument);
}

class BuildTest : public LoaderTest {
protected:
    // The search path is set after the base SetUp and before preload. It is kept in a member so it
    // lasts for the whole test.
    void SetUp() override {
        LoaderTest::SetUp();
        path_ = std::make_unique<SchemaPath>(kBuildingData.string());
        loader_.preload();
    }

    // branches.at throws std::out_of_range if the branch is missing. nullptr means only that no
    // segment has that name.
    static std::shared_ptr<TarvoSegment> child(const std::shared_ptr<TarvoSegment>& segment,
                                               const std::string& branch, const std::string& name) {
        for (const auto& candidate : segment->branches.at(branch)) {
            if (candidate->name == name) return candidate;
        }
        return nullptr;
    }

    static std::shared_ptr<TarvoSegment> root(const TarvoSchema& schema, const std::string& name) {
        for (const auto& segment : schema.root_segments) {
            if (segment->name == name) return segment;
        }
        return nullptr;
    }

    std::unique_ptr<SchemaPath> path_;
    // This is constructed with the registry declared in the base class, which is already built at
    // that point.
    FileSchemaLoader loader_{registry};
};

TEST_F(BuildTest, BuildsTheTreeOnceAndCachesIt) {
    const auto schema = loader_.loadSchema("tree");
    // The second call returns the cached build, not a new one.
    EXPECT_EQ(loader_.loadSchema("tree"), schema);
    registry.clearCache();
    // clearCache drops the cached builds, so the next load builds a new tree.
    EXPECT_NE(loader_.loadSchema("tree"), schema);

    ASSERT_EQ(schema->root_segments.size(), 2u);
    EXPECT_EQ(schema->root_segments[0]->name, "pages");
    const auto proj = root(*schema, "proj");
    // The branch "" is the segment's default list of children.
    const auto seq = child(proj, "", "seq");
    const auto shotA = child(seq, "a", "shot");
    ASSERT_TRUE(seq && shotA);
    EXPECT_EQ(seq->parent.lock(), proj);
    EXPECT_EQ(shotA->parent.lock(), seq);
    EXPECT_EQ(shotA->template_name, "shot");
    EXPECT_EQ(shotA->flags, SegmentFlags::OMIT);
    EXPECT_EQ(seq->branch_endpoints.at("a"), "branchA");
    // Endpoints map an endpoint name to the dotted names of the segments that carry it, such as
    // "proj.seq.shot".
    EXPECT_EQ(schema->info.endpoints, (std::map<std::string, std::vector<std::string>>{{"shotA", {"proj.seq.shot"}}}));
    EXPECT_EQ(loader_.loadInfo("tree").endpoints, schema->info.endpoints);

    EXPECT_TRUE(schema->config.case_sensitive);
    // Values are stored as std::any. any_cast throws std::bad_any_cast if the stored type differs.
    EXPECT_EQ(std::any_cast<std::string>(schema->config.global_variables.at("site")), "north");
    const Context& shotTemplate = schema->templates.at("shot");
    EXPECT_EQ(std::any_cast<std::string>(shotTemplate.at("pattern")), "sh(\\d+)");
    EXPECT_TRUE(std::any_cast<Json::Value>(shotTemplate.at("flags")).isArray());
}

// A second try answers without checking the documents again, yet follows every
// change of the registry's cached builds and of the stored documents.
TEST_F(BuildTest, TriedBuildFollowsTheRegistryAndTheDocuments) {
    const auto first = loader_.tryLoadSchema("tree");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(loader_.tryLoadSchema("tree"), first);

    registry.clearCache();
    const auto rebuilt = loader_.tryLoadSchema("tree");
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_NE(rebuilt, first);
    EXPECT_EQ(registry.getSchema("tree"), rebuilt);

    // A build cached directly, with no document behind it, is still what the next try returns.
    const auto placed = std::make_shared<TarvoSchema>(*rebuilt);
    registry.cacheSchema("tree", placed);
    EXPECT_EQ(loader_.tryLoadSchema("tree"), placed);

    // The same document stored again keeps the build placed without a source.
    loader_.loadFileInfo((kBuildingData / "tree.tarvo").string());
    EXPECT_EQ(loader_.tryLoadSchema("tree"), placed);

    // clear() drops more than clearCache. Afterwards, even the build placed directly is gone and a
    // new one is made.
    registry.clear();
    EXPECT_NE(loader_.tryLoadSchema("tree"), placed);
}

TEST_F(BuildTest, CompilesOnlyEntriesThatCallFunctors) {
    const auto schema = loader_.loadSchema("tree");
    const auto seq = child(root(*schema, "proj"), "", "seq");
    // Only entries that call a functor are compiled. Here the graph's last expression calls "up".
    const auto& parsed = seq->parse.at(0).at("parsed");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(std::any_cast<TarvoExpressionGraph>(parsed).expressions.back().functor_name, "up");
    // An entry that calls no functor keeps "parsed" empty.
    EXPECT_FALSE(seq->format.at(0).at("parsed").has_value());
    const auto pages = root(*schema, "pages");
    EXPECT_FALSE(pages->partitions.at(0)->parse.at(0).at("parsed").has_value());
}

TEST_F(BuildTest, OverridesApplyInKeyOrderWithEachMode) {
    const auto schema = loader_.loadSchema("tree.child");
    ASSERT_EQ(schema->root_segments.size(), 3u);

    // overwrite: only the name is left.
    const auto extra = root(*schema, "extra");
    EXPECT_FALSE(extra->pattern.has_value());
    EXPECT_TRUE(extra->format.empty());

    // replace keeps the partitions and the flag that makes them reachable.
    const auto pages = root(*schema, "pages");
    EXPECT_EQ(*pages->pattern, "p(.*)");
    EXPECT_EQ(pages->partitions.size(), 1u);
    EXPECT_TRUE(hasFlag(pages->flags, SegmentFlags::HAS_PARTITIONS));

    const auto proj = root(*schema, "proj");
    EXPECT_EQ(proj->endpoint, "project");  // the child's own paths merged over the parent's
    const auto seq = child(proj, "", "seq");
    EXPECT_EQ(*seq->pattern, "(?!)");
    EXPECT_TRUE(hasFlag(seq->flags, SegmentFlags::READONLY));
    ASSERT_EQ(seq->branches.at("a").size(), 2u);  // append adds after the existing segments
    EXPECT_EQ(seq->branches.at("a")[1]->name, "extra");
    EXPECT_EQ(seq->branches.at("c")[0]->name, "clip");
    EXPECT_EQ(seq->branch_endpoints.at("a"), "branchA");
    EXPECT_EQ(seq->branch_endpoints.count("c"), 0u);

    const auto shotA = child(seq, "a", "shot");
    EXPECT_EQ(shotA->endpoint, "shotA2");
    EXPECT_EQ(shotA->flags, SegmentFlags::OMIT | SegmentFlags::READONLY);
    EXPECT_EQ(std::any_cast<std::vector<std::string>>(shotA->format.at(0).at("expressions")),
              std::vector<std::string>{"{shot}"});

    const auto shotB = child(seq, "b", "shot");
    EXPECT_EQ(*shotB->pattern, "b(\\d+)");
    EXPECT_EQ(shotB->template_name, "shot");
    EXPECT_EQ(shotB->flags, SegmentFlags::NONE);
    EXPECT_TRUE(shotB->format.empty());
    EXPECT_EQ(shotB->parent.lock(), seq);

    EXPECT_EQ(schema->info.endpoints,
              (std::map<std::string, std::vector<std::string>>{{"project", {"proj"}}, {"shotA2", {"proj.seq.shot"}}}));
    EXPECT_EQ(*schema->info.extends, "tree");
    EXPECT_EQ(schema->info.root_path, "/studio");
}


// Schema files written for one test into a directory of their own.
class ExpansionBoundTest : public ::testing::Test {
protected:
    // The file is written straight into the test directory without creating directories, so file
    // must be a plain name.
    void write(const std::string& file, const std::string& text) const {
        std::ofstream(directory_.path() / file) << text;
    }
    std::string pathOf(const std::string& file) const { return (directory_.path() / file).string(); }

    // Templates T0 to T<count - 1>; each one's segments use the next template
    // under every name of `children`, the last one's a plain segment.
    static std::string templateChain(int count, const std::vector<std::string>& children) {
        std::string templates;
        for (int i = 0; i < count; ++i) {
            const std::string next = i + 1 < count ? "{\"template\": \"T" + std::to_string(i + 1) + "\"}"
                                                   : "{\"pattern\": \"d\", \"endpoint\": \"leaf\"}";
            std::string paths;
            // A comma goes before each name except the first.
            for (const std::string& name : children) paths += (paths.empty() ? "\"" : ", \"") + name + "\": " + next;
            templates += (i > 0 ? ",\n" : "") + std::string("\"T") + std::to_string(i) +
                         "\": {\"pattern\": \"d\", \"paths\": {" + paths + "}}";
        }
        return "{" + templates + "}";
    }

    // The schema's only path, "top", uses T0, so the whole tree grows from the chain.
    static std::string schemaText(const std::string& uid, const std::string& root, const std::string& templates) {
        return "{\"uid\": \"" + uid + "\", \"root_path\": \"" + root +
               "\", \"segmenter\": \"FilesystemSegmenter\", \"templates\": " + templates +
               ", \"paths\": {\"top\": {\"template\": \"T0\"}}}";
    }

    testing::TempDirectory directory_;
    SchemaPath path_{directory_.str()};
    Registry registry{"expansion-bound-test"};
    FileSchemaLoader loader_{registry};
};

TEST_F(ExpansionBoundTest, SchemaPastTheBoundsFailsToBuildNamingUidFileAndTemplate) {
    // A file of about 2 KB whose templates each use the next one twice: 2^26 segments.
    write("doubling.tarvo", schemaText("doubling", "/d", templateChain(26, {"a", "b"})));
    // 20,000 templates, each the child of the one before: 20,000 levels.
    write("nested.tarvo", schemaText("nested", "/n", templateChain(20000, {"c"})));
    // The top segment uses T0, which doubles at each of its three templates, so there are 2 * 2 *
    // 2 = 8 leaves. This matches the final check.
    write("plain.tarvo", schemaText("plain", "/p", templateChain(3, {"a", "b"})));
    loader_.preload();

    struct Case {
        const char* uid;
        const char* file;
        const char* bound;
    };
    const Case cases[] = {
        {"doubling", "doubling.tarvo", "bytes expanded"},
        {"nested", "nested.tarvo", "the limit of 256 levels at segment 'c' (level 257) of template 'T255'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        std::string message;
        try {
            loader_.loadSchema(c.uid);
            ADD_FAILURE() << "built";
        } catch (const std::length_error& error) {
            message = error.what();
        }
        const std::string expected = "Schema '" + std::string(c.uid) + "' in " + pathOf(c.file) + " is too large: ";
        // rfind(expected, 0) is 0 only when the message starts with the uid and file part.
        EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
        EXPECT_NE(message.find(c.bound), std::string::npos) << message;
        // A schema that fails to build is not cached.
        EXPECT_EQ(registry.getSchema(c.uid), nullptr);
    }
    EXPECT_EQ(loader_.loadSchema("plain")->info.endpoints.at("leaf").size(), 8u);
}

TEST_F(ExpansionBoundTest, OverridesSpendTheSchemaBudgetToo) {
    // One expansion of "fan" is far below the bound; applied to every segment of
    // the tree by a pattern override it is not.
    const std::string fan = templateChain(7, {"a", "b", "c", "d"});
    std::string roots;
    // This makes 64 empty roots, "r0" to "r63". The "**" override then adds the chain below every
    // segment, appending to what is already there.
    for (int i = 0; i < 64; ++i) roots += (i > 0 ? ", \"r" : "\"r") + std::to_string(i) + "\": {}";
    write("fan.tarvo", "{\"uid\": \"fan\", \"templates\": " + fan + ", \"paths\": {" + roots +
                           "}, \"overrides\": {\"**\": {\"template\": \"T0\", \"cascade\": \"append\"}}}");

    // Every override lists the whole tree again: a few are fine, many are not.
    const auto withOverrides = [](int count) {
        std::string overrides;
        for (int i = 0; i < count; ++i) {
            overrides += (i > 0 ? ", \"k" : "\"k") + std::to_string(i) + "\": {\"pattern\": \"x\"}";
        }
        return "{\"uid\": \"listed" + std::to_string(count) + "\", \"templates\": " + templateChain(12, {"a", "b"}) +
               ", \"paths\": {\"top\": {\"template\": \"T0\"}}, \"overrides\": {" + overrides + "}}";
    };
    write("few.tarvo", withOverrides(10));
    write("many.tarvo", withOverrides(50));
    loader_.preload();

    EXPECT_THROW(loader_.loadSchema("fan"), std::length_error);
    // Ten overrides stay within the budget, while fifty exceed the path-step limit named in the
    // message.
    EXPECT_NO_THROW(loader_.loadSchema("listed10"));
    try {
        loader_.loadSchema("listed50");
        ADD_FAILURE() << "built";
    } catch (const std::length_error& error) {
        EXPECT_NE(std::string(error.what()).find("Overrides list the segment tree past the limit of 2000000 path steps"),
                  std::string::npos)
            << error.what();
    }
}

// An override read on its own stays within the bound, but appended below a deep
// segment it can take the tree past it.
TEST_F(ExpansionBoundTest, OverridesThatTakeTheTreePastTheDepthBoundFailToBuild) {
    // The chain of templates, its leaf and the override's own copy of the chain
    // below it: 2 * count + 1 levels, one more with the "mid" level.
    const auto schemaWith = [](const std::string& uid, int count, bool mid) {
        const std::string top = mid ? "{\"pattern\": \"t\", \"paths\": {\"mid\": {\"template\": \"T0\"}}}"
                                    : "{\"template\": \"T0\"}";
        return "{\"uid\": \"" + uid + "\", \"templates\": " + templateChain(count, {"c"}) + ", \"paths\": {\"top\": " +
               top + "}, \"overrides\": {\"leaf\": {\"cascade\": \"append\", \"template\": \"T0\"}}}";
    };
    // For fits: 2 * 127 + 1 = 255 levels, plus "mid", gives 256. For past: 2 * 128 + 1 = 257
    // levels, with no mid.
    write("fits.tarvo", schemaWith("fits", 127, true));
    write("past.tarvo", schemaWith("past", 128, false));
    loader_.preload();

    const auto fits = loader_.loadSchema("fits");
    const std::vector<std::string>& leaves = fits->info.endpoints.at("leaf");
    // Both the original leaf and the copy appended below it carry the endpoint "leaf".
    ASSERT_EQ(leaves.size(), 2u);
    // A dotted name with kMaxSegmentDepth - 1 dots has kMaxSegmentDepth segments, exactly at the
    // bound.
    EXPECT_EQ(static_cast<std::size_t>(std::count(leaves.back().begin(), leaves.back().end(), '.')),
              kMaxSegmentDepth - 1);
    try {
        loader_.loadSchema("past");
        ADD_FAILURE() << "built";
    } catch (const std::length_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Schema 'past' in " + pathOf("past.tarvo") +
                      " is too large: Segment tree is deeper than the bound of 256 levels (segment 'c' lies past it)");
    }
    EXPECT_EQ(registry.getSchema("past"), nullptr);
}

TEST_F(ExpansionBoundTest, TreeAtTheDepthBoundResolvesBothWays) {
    // Every walk over the tree recurses once per level; the deepest tree the
    // reader allows must not exhaust the stack.
    const std::string root = directory_.str();
    // The top segment, kMaxSegmentDepth - 2 levels of "c" and the leaf make a tree exactly
    // kMaxSegmentDepth levels deep.
    write("deep.tarvo", schemaText("deep", root, templateChain(static_cast<int>(kMaxSegmentDepth) - 1, {"c"})));
    resolvers::GenericResolver resolver(TarvoParseOptions(), "", "expansion-bound-test-deep");

    std::string deepest = root;
    // Every segment's pattern is "d", so a path of one "/d" per level reaches the leaf.
    for (std::size_t level = 0; level < kMaxSegmentDepth; ++level) deepest += "/d";
    const TarvoContextResolve read = resolver.contextFromPath(deepest, std::nullopt, std::nullopt);
    EXPECT_EQ(read.schema_endpoint, "leaf");
    EXPECT_EQ(read.resolved_path, deepest);

    // Writing gives up long before the deepest level; it answers all the same.
    const TarvoPathResolve written = resolver.pathFromContext({}, std::vector<std::string>{"leaf"}, std::nullopt);
    EXPECT_EQ(written.resolved_path.value_or("").rfind(root, 0), 0u);
}

}  // namespace
}  // namespace tarvo::core

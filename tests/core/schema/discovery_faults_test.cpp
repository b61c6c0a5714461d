// Tests schema discovery on broken file systems, on schema files with members of the wrong kind,
// and on schema files that change between loads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/schema_path_scope.h"
#include "core/functors/temp_directory.h"
#include "core/log_capture.h"
#include "schema/schema_file_walk.h"
#include "tarvo/registry.h"
#include "tarvo/resolvers/generic_resolver.h"
#include "tarvo/schema/file_schema_loader.h"

namespace tarvo::core {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using SchemaPath = test_support::SchemaPathScope;

// Creates any missing parent directories first, so one call can write a nested file such as
// "sub/deeper/c.tarvo". The temporary ofstream closes at the end of the statement, so the file is
// complete before the next step reads it.
void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Builds a minimal JSON5 schema whose root path is "/" followed by the uid, and puts extra just
// before the closing brace. For example, schemaText("importer", "import: ['common']") yields "{
// uid: 'importer', root_path: '/importer', segmenter: 'FilesystemSegmenter', import: ['common']
// }". With no extra, a trailing comma remains, which JSON5 allows.
std::string schemaText(const std::string& uid, const std::string& extra = "") {
    return "{ uid: '" + uid + "', root_path: '/" + uid + "', segmenter: 'FilesystemSegmenter', " + extra + " }";
}

// An effective user id of 0 is the superuser, whom permission bits do not stop from reading, so
// the permission cases cannot show their fault when run this way.
bool runningAsRoot() { return geteuid() == 0; }

// rfind(prefix, 0) returns 0 only when the line starts with prefix. Tests can therefore match a
// warning up to the path without depending on the reason text that follows it.
bool anyLineStartsWith(const testing::LogCapture& log, const std::string& prefix) {
    const auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// A search directory with good schema files at two depths and one fault put in
// by each case; discovery must load the good files and pass the fault over.
class DiscoveryFaultTest : public ::testing::Test {
protected:
    // Every test starts with one good file at the top and one a level down. A fault at either
    // depth must still leave both "a" and "b" discovered.
    DiscoveryFaultTest() {
        writeFile(directory.path() / "a.tarvo", schemaText("a"));
        writeFile(directory.path() / "sub" / "b.tarvo", schemaText("b"));
    }

    // The search path is set only for this call, and a fresh registry and loader are used each
    // time, so one discovery cannot carry stored schemas into the next loop iteration.
    // EXPECT_NO_THROW records a failure but still returns the list.
    Names discover(const std::string& searchPath) {
        SchemaPath path(searchPath);
        Registry registry("discovery-faults");
        FileSchemaLoader loader(registry);
        EXPECT_NO_THROW(loader.preload());
        return loader.availableSchema();
    }

    testing::TempDirectory directory;
    // The capture lasts for the whole test, so lines from earlier loop iterations stay in it. Each
    // check therefore includes the full faulty path so that it matches only its own case.
    testing::LogCapture log{"tarvo.schema_loader"};
};

TEST_F(DiscoveryFaultTest, LinkLoopsAreSkippedAlone) {
    struct Case {
        std::string link;      // relative to the search directory
        bool reported;         // a schema file name: examined, so its fault is told
    };
    const std::vector<Case> cases = {
        {"loop", false},
        {"loop.tarvo", true},
        {"sub/deeper/loop.tarvo", true},
        {"sub/loopdir", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const fs::path link = directory.path() / c.link;
        fs::create_directories(link.parent_path());
        // The link's target is its own file name, resolved in its own directory, so it points back
        // at itself. For example, "sub/deeper/loop.tarvo" resolves to "sub/deeper/loop.tarvo"
        // again.
        fs::create_symlink(link.filename(), link);
        EXPECT_EQ(discover(directory.str()), (Names{"a", "b"}));
        // Only a name ending in ".tarvo" is examined. "loop" and "sub/loopdir" are passed over
        // without a warning, yet the good files are still found either way.
        EXPECT_EQ(anyLineStartsWith(log, "warning: Cannot read " + link.string() + ": "), c.reported);
        // Removing the link leaves the next case with only the two good files plus its own fault.
        fs::remove(link);
    }
}

TEST_F(DiscoveryFaultTest, ASearchEntryThatLoopsIsSkipped) {
    testing::TempDirectory other;
    const fs::path loop = other.path() / "entry";
    // The search entry is itself a link to its own name, so resolving it loops.
    fs::create_symlink("entry", loop);
    // Entries are separated by ':'. The looping entry comes first, which shows that discovery goes
    // on to the next entry instead of stopping.
    EXPECT_EQ(discover(loop.string() + ":" + directory.str()), (Names{"a", "b"}));
    // The C library's own words for the fault, though read without its message catalogue.
    const std::string reason = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
    // The whole warning is the path, ": ", then the errc message, so this match checks the reason
    // text too.
    EXPECT_TRUE(anyLineStartsWith(log, "warning: Cannot read " + loop.string() + ": " + reason));
}

// Permissions do not bind the superuser, which the tests run as here and in CI:
// these cases can only show the fault as another user.
TEST_F(DiscoveryFaultTest, UnreadableDirectoriesAreSkippedAlone) {
    if (runningAsRoot()) GTEST_SKIP() << "permissions do not restrict the superuser";
    struct Case {
        std::string name;
        fs::perms perms;
    };
    // With only owner_exec, the directory can be entered but not listed. With only owner_read, its
    // names can be listed but its entries cannot be reached. Each lock is a different read
    // failure.
    const std::vector<Case> cases = {
        {"unreadable", fs::perms::owner_exec},
        {"unsearchable", fs::perms::owner_read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path locked = directory.path() / c.name;
        // The schema file is written before the lock, so the only fault is the directory's
        // permissions and not a broken file.
        writeFile(locked / "hidden.tarvo", schemaText("hidden"));
        fs::permissions(locked, c.perms);
        EXPECT_EQ(discover(directory.str()), (Names{"a", "b"}));
        EXPECT_TRUE(anyLineStartsWith(log, "warning: Cannot read " + (locked).string()));
        // Owner permissions are restored before removal, because remove_all cannot empty a
        // directory it may not list or enter. This also leaves a clean tree for the next case.
        fs::permissions(locked, fs::perms::owner_all);
        fs::remove_all(locked);
    }
}

// The files of a directory are visited before its subdirectories are opened, so
// a visit can remove a subdirectory the listing has already seen.
TEST_F(DiscoveryFaultTest, ADirectoryThatVanishesDuringTheWalkIsSkippedAlone) {
    // "gone" holds a schema file that must never be visited. "sub/deeper" adds a third level that
    // is reached only after the failure.
    writeFile(directory.path() / "gone" / "g.tarvo", schemaText("g"));
    writeFile(directory.path() / "sub" / "deeper" / "c.tarvo", schemaText("c"));
    std::set<std::string> visited;
    walkSchemaFiles(directory.path(), [&](const fs::path& file) {
        // Relative paths such as "sub/b.tarvo" keep the expected set independent of where the
        // temporary directory lives.
        visited.insert(file.lexically_relative(directory.path()).string());
        // "gone" is removed when the top-level file is visited, after the listing of the top
        // directory has already seen it.
        if (file.filename() == "a.tarvo") fs::remove_all(directory.path() / "gone");
    });
    // "g.tarvo" is absent, while "sub/deeper/c.tarvo" is present: the walk skips only the vanished
    // directory and keeps going.
    EXPECT_EQ(visited, (std::set<std::string>{"a.tarvo", "sub/b.tarvo", "sub/deeper/c.tarvo"}));
    EXPECT_TRUE(anyLineStartsWith(log, "warning: Cannot read " + (directory.path() / "gone").string() + ": "));
}

TEST_F(DiscoveryFaultTest, OnlySchemaFilesAndLinksToThemAreVisited) {
    // The extension is matched case-sensitively, so "x.TARVO" is not visited.
    writeFile(directory.path() / "x.TARVO", schemaText("upper"));
    // For std::filesystem, ".tarvo" has an empty extension, because a leading dot belongs to the
    // stem. So this file is not visited.
    writeFile(directory.path() / ".tarvo", schemaText("dot"));
    // A directory named like a schema file is walked as a directory, not visited as a file.
    fs::create_directories(directory.path() / "y.tarvo");
    fs::create_symlink("a.tarvo", directory.path() / "link.tarvo");
    fs::create_symlink("missing", directory.path() / "dangling.tarvo");
    testing::TempDirectory outside;
    writeFile(outside.path() / "o.tarvo", schemaText("outside"));
    // A linked directory is not followed: "linked/o.tarvo" does not appear in the expected set.
    fs::create_directory_symlink(outside.path(), directory.path() / "linked");
    std::set<std::string> visited;
    walkSchemaFiles(directory.path(), [&](const fs::path& file) {
        visited.insert(file.lexically_relative(directory.path()).string());
    });
    // Of the two links, only the one pointing at a regular file is visited, under its own link
    // name.
    EXPECT_EQ(visited, (std::set<std::string>{"a.tarvo", "link.tarvo", "sub/b.tarvo"}));
    // A dangling link is no file, and no fault to tell.
    EXPECT_FALSE(anyLineStartsWith(log, "warning: "));
}

// ---------------------------------------------------------------------------
// Search-path entries and imports
// ---------------------------------------------------------------------------

// Runs in a directory of its own, restoring the working directory afterwards.
class WorkingDirectoryScope {
public:
    // The current path is captured in the initializer list, before it changes, so the destructor
    // can return to it.
    explicit WorkingDirectoryScope(const fs::path& directory) : previous_(fs::current_path()) {
        fs::current_path(directory);
    }
    // Because this runs in the destructor, the directory is restored even when an ASSERT returns
    // early from the test body.
    ~WorkingDirectoryScope() { fs::current_path(previous_); }
    // Copying is deleted because a copy would restore the directory a second time in its own
    // destructor.
    WorkingDirectoryScope(const WorkingDirectoryScope&) = delete;
    WorkingDirectoryScope& operator=(const WorkingDirectoryScope&) = delete;

private:
    fs::path previous_;
};

TEST(SearchPathEntryTest, AnEmptyEntryNeverNamesTheWorkingDirectory) {
    testing::TempDirectory directory;
    // The working directory holds a "common" whose pattern is 'working'. An import must never
    // resolve to it through an empty entry.
    writeFile(directory.path() / "common.tarvo", "{ templates: { shared: { pattern: 'working' } } }");
    writeFile(directory.path() / "lib" / "common.tarvo", "{ templates: { shared: { pattern: 'lib' } } }");
    writeFile(directory.path() / "lib" / "importer.tarvo", schemaText("importer", "import: ['common']"));
    WorkingDirectoryScope working(directory.path());

    struct Case {
        std::string searchPath;
        std::string found;  // what an import of 'common' finds
    };
    const std::string lib = (directory.path() / "lib").string();
    // Empty entries, whether leading, trailing or doubled, are skipped rather than read as ".". So
    // "" and ":" find no file at all, an empty path, even though the working directory has one.
    const std::vector<Case> cases = {
        {":" + lib, lib + "/common.tarvo"},
        {lib + "::", lib + "/common.tarvo"},
        {"", ""},
        {":", ""},
        // A relative entry is read against the working directory, as discovery reads it.
        {"lib", "lib/common.tarvo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.searchPath + "'");
        SchemaPath path(c.searchPath);
        // findSchemaFile is static, so it is checked against the search path alone, without any
        // loader.
        EXPECT_EQ(FileSchemaLoader::findSchemaFile("common").string(), c.found);
        // When nothing is found, there is no importer to load, so the merge check is skipped.
        if (c.found.empty()) continue;
        Registry registry("search-path-entries");
        FileSchemaLoader loader(registry);
        loader.preload();
        const Json::Value* doc = loader.getMergedDoc("importer");
        ASSERT_NE(doc, nullptr);
        // The pattern 'lib' proves that the import was taken from lib and not from the working
        // directory's file with the same name.
        EXPECT_EQ((*doc)["templates"]["shared"]["pattern"].asString(), "lib");
    }
}

// ---------------------------------------------------------------------------
// Members of the wrong kind
// ---------------------------------------------------------------------------

// A file whose description cannot be read (a member that should be text is
// not) is logged and skipped on every way a file reaches the loader; the files
// beside it, and those that import it or extend it, still load.
TEST(WrongKindMemberTest, TheFileIsSkippedOnEveryLoadPath) {
    // Each entry puts a value of an unexpected JSON kind into one member of "bad", such as an
    // array where root_path is expected.
    const std::vector<std::string> members = {
        "root_path: ['/x']", "aliases: { a: [1] }",      "context_filters: ['x']",
        "functors: [{ uid: [1] }]", "pattern: [1]", "segmenter: { a: 1 }",
    };
    struct LoadPath {
        const char* name;
        std::function<void(FileSchemaLoader&, const fs::path& directory)> load;
        Names stored;  // besides what depends on the member
    };
    const auto file = [](const fs::path& directory, const char* name) { return (directory / name).string(); };
    // Whole-directory loads see all four files, so "child" (which extends bad) and "importer"
    // (which imports bad) are both expected. Single-file loads store only what they were given.
    const std::vector<LoadPath> paths = {
        {"first load", [](FileSchemaLoader& loader, const fs::path&) { loader.preload(); },
         {"child", "good", "importer"}},
        {"discovery", [](FileSchemaLoader& loader, const fs::path&) { loader.discoverFiles(); },
         {"child", "good", "importer"}},
        {"one file, then another",
         [&](FileSchemaLoader& loader, const fs::path& directory) {
             loader.loadFileInfo(file(directory, "bad.tarvo"));
             loader.loadFileInfo(file(directory, "good.tarvo"));
         },
         {"good"}},
        {"one file that imports it",
         [&](FileSchemaLoader& loader, const fs::path& directory) {
             loader.loadFileInfo(file(directory, "importer.tarvo"));
         },
         {"importer"}},
        {"a first load after one file",
         [&](FileSchemaLoader& loader, const fs::path& directory) {
             loader.loadFileInfo(file(directory, "good.tarvo"));
             loader.preload();
         },
         {"child", "good", "importer"}},
    };
    for (const std::string& member : members) {
        // Each member gets a fresh directory, so the files from one member never meet the next.
        testing::TempDirectory directory;
        writeFile(directory.path() / "bad.tarvo", schemaText("bad", member));
        writeFile(directory.path() / "good.tarvo", schemaText("good"));
        writeFile(directory.path() / "importer.tarvo", schemaText("importer", "import: ['./bad']"));
        writeFile(directory.path() / "child.tarvo", "{ uid: 'child', extends: 'bad' }");
        SchemaPath path(directory.str());
        // Aliases are merged into the importer, which then fails the same way.
        const bool importerFails = member.rfind("aliases", 0) == 0;
        for (const LoadPath& loadPath : paths) {
            SCOPED_TRACE(member + ", " + loadPath.name);
            // The capture and registry are created per load path, so every path must log its own
            // error for "bad".
            testing::LogCapture log("tarvo.schema_loader");
            Registry registry("wrong-kind-member");
            FileSchemaLoader loader(registry);
            EXPECT_NO_THROW(loadPath.load(loader, directory.path()));
            Names expected = loadPath.stored;
            // This is the erase-remove idiom. It drops "importer" wherever it appears and leaves
            // the other names in order.
            if (importerFails) expected.erase(std::remove(expected.begin(), expected.end(), "importer"), expected.end());
            EXPECT_EQ(loader.availableSchema(), expected);
            // On every path, "bad" is never registered, even when another file imports it or
            // extends it.
            EXPECT_FALSE(registry.getSchemaInfo("bad").has_value());
            EXPECT_TRUE(anyLineStartsWith(log, "error: Error loading " + file(directory.path(), "bad.tarvo") + ": "));
        }
    }
}

// ---------------------------------------------------------------------------
// Cached builds and changed files
// ---------------------------------------------------------------------------

class StaleBuildTest : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& text) const {
        writeFile(directory.path() / name, text);
    }

    // A new resolver is made for each call, and only the status of resolving the location is kept.
    ResolverStatus parse(const std::string& location) {
        resolvers::GenericResolver resolver(TarvoParseOptions(), "", configId);
        return resolver.contextFromPath(location, std::nullopt, std::nullopt).status;
    }

    testing::TempDirectory directory;
    SchemaPath path{directory.str()};
    // The id is derived from the temporary directory's name, so each test has its own registry
    // instance name. It is declared after directory, so directory is already built when its name
    // is read.
    const std::string configId = "stale-build-" + directory.path().filename().string();
};

TEST_F(StaleBuildTest, AChangedFileIsBuiltAgainByTheNextDiscovery) {
    // In C++, 'a\\\\d' becomes a\\d in the JSON5 text, which is the regex a\d, so "/s/a1" matches.
    write("s.tarvo", "{ uid: 's', root_path: '/s', segmenter: 'FilesystemSegmenter',"
                     "  paths: { a: { pattern: 'a\\\\d' } } }");
    write("kept.tarvo", "{ uid: 'kept', root_path: '/k', segmenter: 'FilesystemSegmenter',"
                        "  paths: { a: { pattern: 'a\\\\d' } } }");
    EXPECT_EQ(parse("/s/a1"), ResolverStatus::SUCCESS);
    EXPECT_EQ(parse("/k/a1"), ResolverStatus::SUCCESS);
    // Both parses above go through the registry named configId. Its build of "kept" is held so
    // that later checks can compare pointers.
    Registry& registry = Registry::instance(configId);
    const auto keptBuild = registry.getSchema("kept");
    ASSERT_NE(keptBuild, nullptr);

    // The root moves from /s to /t and a second path b is added. "fresh.tarvo" is a schema the
    // first parses never saw.
    write("s.tarvo", "{ uid: 's', root_path: '/t', segmenter: 'FilesystemSegmenter',"
                     "  paths: { a: { pattern: 'a\\\\d' }, b: { pattern: 'b\\\\d' } } }");
    write("fresh.tarvo", "{ uid: 'fresh', root_path: '/f', segmenter: 'FilesystemSegmenter',"
                         "  paths: { a: { pattern: 'a\\\\d' } } }");
    {
        // Preloading a loader on the same registry is what notices the changed document.
        FileSchemaLoader loader(registry);
        loader.preload();
        // Discovery drops the build of the changed document; an unchanged one stays.
        EXPECT_EQ(registry.getSchema("s"), nullptr);
        EXPECT_EQ(registry.getSchema("kept"), keptBuild);
    }
    // "/s/a1" now fails because no schema is rooted at /s any more. The new file "fresh" resolves
    // without any extra step.
    const std::vector<std::pair<std::string, ResolverStatus>> cases = {
        {"/t/a1", ResolverStatus::SUCCESS},
        {"/t/b1", ResolverStatus::SUCCESS},
        {"/s/a1", ResolverStatus::ERROR},
        {"/f/a1", ResolverStatus::SUCCESS},
        {"/k/a1", ResolverStatus::SUCCESS},
    };
    for (const auto& [location, status] : cases) EXPECT_EQ(parse(location), status) << location;
    // The parses that rebuilt "s" and built "fresh" left the unchanged build in place.
    EXPECT_EQ(registry.getSchema("kept"), keptBuild);
}

// Each way a file is loaded again tells the registry the same: the new
// description, one warning for the uid registered again, and the cached build
// dropped when the document changed, kept when it did not.
TEST_F(StaleBuildTest, EveryLoadPathDropsTheBuildsOfChangedDocumentsOnly) {
    const auto schema = [](const std::string& uid, const std::string& root) {
        return "{ uid: '" + uid + "', root_path: '" + root + "', segmenter: 'FilesystemSegmenter',"
               "  paths: { a: { pattern: 'a\\\\d' } } }";
    };
    const std::string changed = (directory.path() / "s.tarvo").string();
    const std::string unchanged = (directory.path() / "kept.tarvo").string();
    struct LoadPath {
        const char* name;
        std::function<void(FileSchemaLoader&, Registry&)> load;
    };
    const std::vector<LoadPath> paths = {
        {"a first load by another loader", [](FileSchemaLoader&, Registry& registry) {
             FileSchemaLoader(registry).preload();
         }},
        {"discovery", [](FileSchemaLoader& loader, Registry&) { loader.discoverFiles(); }},
        {"one file, then the other",
         [&](FileSchemaLoader& loader, Registry&) {
             loader.loadFileInfo(changed);
             loader.loadFileInfo(unchanged);
         }},
    };
    for (const LoadPath& loadPath : paths) {
        SCOPED_TRACE(loadPath.name);
        // Both files are written again on every iteration, so each load path starts from the same
        // two documents.
        write("s.tarvo", schema("s", "/s"));
        write("kept.tarvo", schema("kept", "/k"));
        Registry registry("stale-build-paths");
        FileSchemaLoader loader(registry);
        loader.preload();
        ASSERT_NE(loader.loadSchema("s"), nullptr);
        // Both schemas are built before the change, so the test can tell a dropped build from a
        // kept one.
        const auto keptBuild = loader.loadSchema("kept");
        write("s.tarvo", schema("s", "/t"));
        // The capture begins after the first load, so each count holds only the reload's warnings.
        testing::LogCapture log("tarvo");
        loadPath.load(loader, registry);
        EXPECT_EQ(registry.getSchema("s"), nullptr);
        EXPECT_EQ(registry.getSchema("kept"), keptBuild);
        EXPECT_EQ(registry.getSchemaInfo("s")->root_path, "/t");
        // Both uids, changed or not, are registered again exactly once, so each warns once.
        EXPECT_EQ(log.count("warning: Schema 's' is being overwritten with new metadata"), 1);
        EXPECT_EQ(log.count("warning: Schema 'kept' is being overwritten with new metadata"), 1);
    }
}

TEST_F(StaleBuildTest, AChangedParentRebuildsTheSchemasThatExtendIt) {
    // The parent has no root path of its own. Only the child is rooted, and it takes its paths
    // from the parent.
    write("parent.tarvo", "{ uid: 'parent', paths: { a: { pattern: 'a\\\\d' } } }");
    write("child.tarvo", "{ uid: 'child', extends: 'parent', root_path: '/c', segmenter: 'FilesystemSegmenter' }");
    EXPECT_EQ(parse("/c/a1"), ResolverStatus::SUCCESS);
    EXPECT_NE(parse("/c/b1"), ResolverStatus::SUCCESS);

    // Only the parent changes. A new parse must still rebuild the child: b1 now resolves and a1 no
    // longer does.
    write("parent.tarvo", "{ uid: 'parent', paths: { b: { pattern: 'b\\\\d' } } }");
    EXPECT_EQ(parse("/c/b1"), ResolverStatus::SUCCESS);
    EXPECT_NE(parse("/c/a1"), ResolverStatus::SUCCESS);
}

TEST_F(StaleBuildTest, AFixedFileIsTriedAgain) {
    testing::LogCapture log("tarvo.schema_loader");
    // Here "a" is a plain string where a path description is expected, so building "s" fails.
    write("s.tarvo", "{ uid: 's', root_path: '/s', segmenter: 'FilesystemSegmenter', paths: { a: 'oops' } }");
    EXPECT_EQ(parse("/s/a1"), ResolverStatus::ERROR);
    EXPECT_EQ(parse("/s/a1"), ResolverStatus::ERROR);
    write("s.tarvo", "{ uid: 's', root_path: '/s', segmenter: 'FilesystemSegmenter',"
                     "  paths: { a: { pattern: 'a\\\\d' } } }");
    EXPECT_EQ(parse("/s/a1"), ResolverStatus::SUCCESS);
    int reports = 0;
    // Adding a bool to an int counts the matching lines. Two failed parses of the same broken file
    // produce one report.
    for (const std::string& line : log.lines()) reports += line.rfind("error: Schema 's' from ", 0) == 0;
    EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace tarvo::core

// Tests BlockingWork: its hooks run around the core's file-system work and nowhere else,
// and the work tolerates calls that run while a host has let its lock go.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/schema_path_scope.h"
#include "core/functors/temp_directory.h"
#include "tarvo/blocking_work.h"
#include "tarvo/functors/glob_functor.h"
#include "tarvo/functors/glob_tag_functor.h"
#include "tarvo/registry.h"
#include "tarvo/resolvers/generic_resolver.h"
#include "tarvo/schema/file_schema_loader.h"
#include "tarvo/schema/schema_validator.h"

namespace tarvo {
namespace {

using testing::TempDirectory;

// Counts the scopes and runs `meanwhile` inside the outermost one: what another
// thread may do while a host has let its lock go.
struct Probe {
    int entered = 0;
    int left = 0;
    int depth = 0;
    std::function<void()> meanwhile;
};

Probe* probe = nullptr;

void* enterScope() {
    ++probe->entered;
    if (++probe->depth == 1 && probe->meanwhile) {
        const std::function<void()> action = std::move(probe->meanwhile);
        probe->meanwhile = nullptr;
        action();
    }
    return probe;
}

void leaveScope(void* token) {
    EXPECT_EQ(token, probe);
    ++probe->left;
    --probe->depth;
}

const std::vector<FunctorOutput> kFileOutput = {{"file", {}}};

std::string fileOf(const ParseResult& result) {
    return result.success ? std::any_cast<std::string>(result.outputs.at("file").value) : "<failed>";
}

class BlockingWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        probe = &probe_;
        BlockingWork::setHooks({&enterScope, &leaveScope});
        files_.touchAll({"shot_v001.exr", "shot_v002.exr", ".shot_v002.approved", "notes.txt"});
        std::ofstream(schemas_.path() / "common.tarvo") << "{templates: {}}";
        writeSchema("a", "common");
        writeSchema("b", "");
    }
    void TearDown() override {
        BlockingWork::setHooks({});
        probe = nullptr;
    }

    void writeSchema(const std::string& uid, const std::string& import) const {
        std::ofstream(schemas_.path() / (uid + ".tarvo"))
            << "{uid: '" << uid << "', root_path: '" << files_.str() << "', "
            << "segmenter: 'FilesystemSegmenter', "
            << (import.empty() ? "" : "import: ['" + import + "'], ")
            << "paths: {name: {pattern: '(.*)', target: 'name', "
            << "parse: {expressions: ['$glob_tag({value}) -> file'], targets: {file: 'file'}}}}}";
    }

    // Scopes opened by `action`, which must close every one it opens.
    int scopesOf(const std::function<void()>& action) {
        const int before = probe_.entered;
        action();
        EXPECT_EQ(probe_.entered, probe_.left);
        EXPECT_EQ(probe_.depth, 0);
        return probe_.entered - before;
    }

    FunctorContext inFiles() const {
        FunctorContext context;
        context.parent = files_.str();
        return context;
    }

    Probe probe_;
    TempDirectory files_;
    TempDirectory schemas_;
    core::Registry registry_{"blocking-work-test"};
};

TEST_F(BlockingWorkTest, HooksRunAroundFileSystemWorkOnly) {
    test_support::SchemaPathScope path(schemas_.str());
    functors::GlobFunctor glob;
    functors::GlobTagFunctor globTag;
    core::FileSchemaLoader loader(registry_);
    core::SchemaValidator validator;
    std::ofstream(schemas_.path() / "validator.json") << "{}";
    const InputValue shots{std::string("shot_v*.exr")};
    const InputValue tagged{std::string("shot_v%TAG%.exr")};

    // Each listing and each read is one scope; what is cached or already loaded opens none.
    EXPECT_EQ(scopesOf([&] { glob.parse({shots}, kFileOutput, inFiles()); }), 1);
    EXPECT_EQ(scopesOf([&] { glob.parse({shots}, kFileOutput, inFiles()); }), 0);
    EXPECT_EQ(scopesOf([&] { globTag.parse({tagged}, kFileOutput, inFiles()); }), 1);
    EXPECT_EQ(scopesOf([&] { globTag.parse({tagged}, kFileOutput, inFiles()); }), 1);
    EXPECT_EQ(scopesOf([&] { globTag.format({tagged}, inFiles()); }), 1);
    // A load reads in one scope and frees what it read in another.
    EXPECT_EQ(scopesOf([&] { loader.preload(); }), 2);
    EXPECT_EQ(scopesOf([&] { loader.preload(); }), 0);
    EXPECT_EQ(scopesOf([&] { loader.loadFileInfo((schemas_.path() / "b.tarvo").string()); }), 2);
    EXPECT_EQ(scopesOf([&] { validator.loadSchema((schemas_.path() / "validator.json").string()); }), 1);

    // A warm resolution reads nothing but the directory its functor lists.
    resolvers::GenericResolver resolver({}, "", "blocking-work-test-resolver");
    const std::string location = files_.str() + "/shot_v%TAG%.exr";
    EXPECT_EQ(scopesOf([&] { resolver.contextFromPath(location, std::nullopt, std::nullopt); }), 3);
    EXPECT_EQ(scopesOf([&] { resolver.contextFromPath(location, std::nullopt, std::nullopt); }), 1);
    EXPECT_EQ(resolver.contextFromPath(location, std::nullopt, std::nullopt).context.count("file"), 1u);
}

TEST_F(BlockingWorkTest, WithoutHooksAScopeDoesNothing) {
    BlockingWork::setHooks({});
    functors::GlobTagFunctor globTag;
    EXPECT_EQ(scopesOf([&] { globTag.parse({InputValue{std::string("shot_v%TAG%.exr")}}, kFileOutput, inFiles()); }),
              0);
    // A pair that lacks one function is none either.
    BlockingWork::setHooks({&enterScope, nullptr});
    EXPECT_EQ(scopesOf([&] { const BlockingWork scope; }), 0);
}

// What another call does on the same objects while the first waits on the disk;
// both answer as if each had run alone, and the objects stay whole.
TEST_F(BlockingWorkTest, WorkToleratesCallsMeanwhile) {
    test_support::SchemaPathScope path(schemas_.str());
    const std::vector<std::string> uids = {"a", "b"};

    struct Case {
        const char* name;
        std::function<void(core::FileSchemaLoader&)> meanwhile;
    };
    const std::vector<Case> loads = {
        {"the same loader loads", [](core::FileSchemaLoader& loader) { loader.preload(); }},
        {"the same loader discovers", [](core::FileSchemaLoader& loader) { loader.discoverFiles(); }},
        {"the registry is cleared", [this](core::FileSchemaLoader&) { registry_.clear(); }},
        {"another loader loads the registry",
         [this](core::FileSchemaLoader&) { core::FileSchemaLoader(registry_).preload(); }},
    };
    for (const Case& load : loads) {
        SCOPED_TRACE(load.name);
        registry_.clear();
        core::FileSchemaLoader loader(registry_);
        probe_.meanwhile = [&] { load.meanwhile(loader); };
        loader.preload();
        EXPECT_EQ(loader.availableSchema(), uids);
        for (const std::string& uid : uids) {
            EXPECT_TRUE(registry_.getSchemaInfo(uid).has_value()) << uid;
            ASSERT_NE(loader.loadSchema(uid), nullptr) << uid;
        }
    }

    // The same functor lists the same directory meanwhile: the listing stored first stays.
    const auto glob = std::make_shared<functors::GlobFunctor>();
    probe_.meanwhile = [&] {
        EXPECT_EQ(fileOf(glob->parse({InputValue{std::string("shot_v*")}}, kFileOutput, inFiles())),
                  "shot_v001.exr");
    };
    EXPECT_EQ(scopesOf([&] {
                  EXPECT_EQ(fileOf(glob->parse({InputValue{std::string("shot_v*")}}, kFileOutput, inFiles())),
                            "shot_v001.exr");
              }),
              2);
}

// Documents another call stores while a first load reads are replaced by the
// first load's where both have a uid, and inheritance is resolved again over
// them all, so a parent stored meanwhile lends its fields.
TEST_F(BlockingWorkTest, AFirstLoadWinsOverDocumentsStoredMeanwhile) {
    test_support::SchemaPathScope path(schemas_.str());
    std::ofstream(schemas_.path() / "child.tarvo") << "{uid: 'child', extends: 'parent'}";
    TempDirectory elsewhere;
    std::ofstream(elsewhere.path() / "a.tarvo") << "{uid: 'a', root_path: '/elsewhere'}";
    std::ofstream(elsewhere.path() / "parent.tarvo") << "{uid: 'parent', root_path: '/parent', pattern: 'p.*'}";
    core::FileSchemaLoader loader(registry_);
    probe_.meanwhile = [&] {
        loader.loadFileInfo((elsewhere.path() / "a.tarvo").string());
        loader.loadFileInfo((elsewhere.path() / "parent.tarvo").string());
    };
    loader.preload();
    EXPECT_EQ(loader.availableSchema(), (std::vector<std::string>{"a", "b", "child", "parent"}));
    EXPECT_EQ(loader.loadInfo("a").root_path, files_.str());
    EXPECT_EQ(registry_.getSchemaInfo("a")->root_path, files_.str());
    EXPECT_EQ(loader.loadInfo("child").root_path, "/parent");
    EXPECT_EQ(registry_.getSchemaInfo("child")->path_pattern, "p.*");
    ASSERT_NE(loader.loadSchema("a"), nullptr);
}

// The host may change the environment while a first load runs without its
// lock; the load expands root paths with the environment it began with.
TEST_F(BlockingWorkTest, AFirstLoadExpandsTheEnvironmentItBeganWith) {
    test_support::SchemaPathScope path(schemas_.str());
    std::ofstream(schemas_.path() / "rooted.tarvo") << "{uid: 'rooted', root_path: '${BLOCKING_WORK_ROOT}/shots'}";
    setenv("BLOCKING_WORK_ROOT", "/before", 1);
    core::FileSchemaLoader loader(registry_);
    probe_.meanwhile = [] { setenv("BLOCKING_WORK_ROOT", "/meanwhile", 1); };
    loader.preload();
    unsetenv("BLOCKING_WORK_ROOT");
    EXPECT_EQ(loader.loadInfo("rooted").root_path, "/before/shots");
    EXPECT_EQ(registry_.getSchemaInfo("rooted")->root_path, "/before/shots");
    ASSERT_NE(loader.getMergedDoc("rooted"), nullptr);
    EXPECT_EQ((*loader.getMergedDoc("rooted"))["root_path"].asString(), "/before/shots");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A host's lock, as the Python module's interpreter lock: a call into the core
// holds it, a scope lets it go, and a thread forks only while it holds it.
std::mutex hostLock;

void* releaseHostLock() {
    hostLock.unlock();
    return &hostLock;
}

void takeHostLock(void*) { hostLock.lock(); }

bool listsTheNewest(const std::string& directory, const std::string& newest) {
    FunctorContext context;
    context.parent = directory;
    const InputValue tagged{std::string("shot_v%TAG%.exr")};
    functors::GlobTagFunctor parsing;
    functors::GlobTagFunctor formatting;
    const FormatResult latest = formatting.format({tagged, InputValue{std::string("latest")}}, context);
    return fileOf(parsing.parse({tagged}, kFileOutput, context)) == newest && latest.success &&
           latest.output == newest;
}

// How a forked child ended: 0 when it listed as it should, -1 when it was
// still running at the deadline.
int waitForChild(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

// A child forked while another thread lists through glob_tag, between the
// host's lock letting go and taking it back, lists as usual: the listing held
// nothing (the regular-expression engine's lock for compiled code among all)
// that the child, where that thread does not exist, needs again.
TEST(BlockingWorkForkTest, AChildForkedDuringListingsListsAsUsual) {
    // AddressSanitizer's allocator (clang 14's runtime) is not made safe around
    // a fork: a child may wait for good on the allocator's own lock.
    if (kSanitized) GTEST_SKIP() << "the sanitizer's allocator is not safe around a fork";
    constexpr int kForks = 400;
    TempDirectory files;
    for (int version = 1; version <= 8; ++version) files.touch("shot_v00" + std::to_string(version) + ".exr");
    files.touch(".shot_v008.approved");
    const std::string newest = "shot_v008.exr";
    BlockingWork::setHooks({&releaseHostLock, &takeHostLock});

    std::atomic<bool> stop{false};
    std::atomic<bool> wrong{false};
    std::thread lister([&] {
        while (!stop) {
            const std::lock_guard<std::mutex> call(hostLock);
            if (!listsTheNewest(files.str(), newest)) wrong = true;
        }
    });
    std::vector<pid_t> children;
    for (int fork = 0; fork < kForks; ++fork) {
        std::unique_lock<std::mutex> call(hostLock);
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(listsTheNewest(files.str(), newest) ? 0 : 1);
        call.unlock();
        if (pid > 0) children.push_back(pid);
        std::this_thread::yield();
    }
    stop = true;
    lister.join();
    BlockingWork::setHooks({});

    // Far more than a child needs; one still running then waits for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int hung = 0;
    int failed = 0;
    for (const pid_t pid : children) {
        const int outcome = waitForChild(pid, deadline);
        hung += outcome < 0 ? 1 : 0;
        failed += outcome > 0 ? 1 : 0;
    }
    EXPECT_FALSE(wrong);
    EXPECT_EQ(children.size(), static_cast<std::size_t>(kForks));
    EXPECT_EQ(hung, 0) << "of " << children.size() << " forked children";
    EXPECT_EQ(failed, 0) << "of " << children.size() << " forked children";
}

}  // namespace
}  // namespace tarvo

// Tests that a schema load which fails part-way (an allocation refused at any point of it, or a
// step that throws) keeps what the loader stored, and that the loader's indexes then agree with it.
// This program replaces the global operator new, so it is built apart from the other schema tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/schema_path_scope.h"
#include "core/functors/temp_directory.h"
#include "core/log_capture.h"
#include "tarvo/blocking_work.h"
#include "tarvo/registry.h"
#include "tarvo/schema/file_schema_loader.h"

namespace {

// How many allocations are let through before one is refused; zero when none will be.
std::atomic<long> allocationsBeforeRefusal{0};
std::atomic<bool> allocationRefused{false};
// Inside a BlockingWork region, while this is not set, nothing is refused.
std::atomic<bool> refusingInRegions{true};
std::atomic<int> regionsSpared{0};

bool refuseThisAllocation() {
    if (allocationsBeforeRefusal.load(std::memory_order_relaxed) == 0) return false;
    if (regionsSpared.load(std::memory_order_relaxed) != 0) return false;
    if (allocationsBeforeRefusal.fetch_sub(1, std::memory_order_relaxed) != 1) return false;
    allocationRefused.store(true, std::memory_order_relaxed);
    return true;
}

// The token says whether the region was spared.
void* enterRegion() {
    if (refusingInRegions) return nullptr;
    ++regionsSpared;
    return &regionsSpared;
}

void leaveRegion(void* spared) {
    if (spared != nullptr) --regionsSpared;
}

}  // namespace

// Every form but the aligned ones is replaced: a sanitizer's runtime defines
// each of them, and a pointer from one of its own must not reach free().
void* operator new(std::size_t size) {
    if (refuseThisAllocation()) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (refuseThisAllocation()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
// GCC takes the pointer for one from its own operator new, which this replaces too.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace tarvo::core {
namespace {

namespace fs = std::filesystem;
using Uids = std::set<std::string>;
using SchemaPath = test_support::SchemaPathScope;

// Refuses the k-th allocation made while it lives, and only that one. Inside
// BlockingWork regions it refuses nothing unless `inRegions`: the standard
// library ends the process when an allocation fails in its directory listing.
class RefusedAllocation {
public:
    RefusedAllocation(long k, bool inRegions) {
        static const bool hooked = [] {
            BlockingWork::setHooks({enterRegion, leaveRegion});
            return true;
        }();
        (void)hooked;
        refusingInRegions = inRegions;
        allocationRefused = false;
        allocationsBeforeRefusal = k;
    }
    ~RefusedAllocation() { allocationsBeforeRefusal = 0; }
    RefusedAllocation(const RefusedAllocation&) = delete;
    RefusedAllocation& operator=(const RefusedAllocation&) = delete;
};

void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string schemaText(const std::string& uid, const std::string& extra) {
    return "{ uid: '" + uid + "', segmenter: 'FilesystemSegmenter', " + extra +
           " paths: { a: { pattern: 'a\\\\d' } } }";
}

// What a loader holds seen through every way of reading it: the stored uids,
// every description through the precedence index, each uid through the uid
// index, each root through the root index, and a build of each. Empty when all
// of them agree and hold `expected`, and the registry describes `registered`
// (a load that fails may leave the registry without what it added).
std::string disagreements(FileSchemaLoader& loader, Registry& registry, const Uids& expected,
                          const Uids& registered) {
    std::ostringstream found;
    const std::vector<std::string> available = loader.availableSchema();
    const Uids held(available.begin(), available.end());
    for (const std::string& uid : expected) {
        if (held.count(uid) == 0) found << "lost " << uid << "; ";
    }
    // Counted before any description is read: an index left over a table that
    // is gone would be reading freed memory.
    const auto listed = loader.matchDescriptions(std::nullopt, std::nullopt, std::nullopt);
    if (listed.size() != held.size()) {
        found << "the index lists " << listed.size() << " descriptions of " << held.size() << " stored; ";
        return found.str();
    }
    Uids listedUids;
    for (const TarvoSchemaInfo& info : listed) listedUids.insert(info.uid);
    if (listedUids != held) found << "the index lists other uids than are stored; ";
    for (const std::string& uid : held) {
        const auto byUid = loader.matchDescriptions(uid, std::nullopt, std::nullopt);
        if (byUid.size() != 1 || byUid.front().get().uid != uid) found << "uid index misses " << uid << "; ";
        const TarvoSchemaInfo info = loader.loadInfo(uid);
        if (!info.root_path.empty()) {
            const auto byRoot = loader.matchDescriptions(std::nullopt, info.root_path + "/a1", std::nullopt);
            const bool listedThere = std::any_of(byRoot.begin(), byRoot.end(),
                                                 [&](const TarvoSchemaInfo& each) { return each.uid == uid; });
            if (!listedThere) found << "root index misses " << uid << "; ";
        }
        if (loader.loadSchema(uid) == nullptr) found << "no build of " << uid << "; ";
    }
    for (const std::string& uid : registered) {
        if (!registry.getSchemaInfo(uid)) found << "the registry lost " << uid << "; ";
    }
    return found.str();
}

// Whether `child` is stored with the root of `parent`.
bool storedWithRootOf(const FileSchemaLoader& loader, const std::string& child, const std::string& parent) {
    try {
        return loader.loadInfo(child).root_path == loader.loadInfo(parent).root_path;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

// Search directory `one` holds a, b (which extends a) and c; directory `two`
// holds d, which extends a and imports e from beside it. A loader in the
// fixture holds a, b and c, loaded one file at a time with b first, so that
// b's inherited fields wait for the inheritance pass.
class LoadFailureTest : public ::testing::Test {
protected:
    LoadFailureTest() {
        writeFile(one() / "b.tarvo", schemaText("b", "extends: 'a',"));
        writeFile(one() / "a.tarvo", schemaText("a", "root_path: '" + (root / "a").string() + "',"));
        writeFile(one() / "c.tarvo", schemaText("c", "root_path: '${LOAD_FAILURE_ROOT}/c',"));
        writeFile(two() / "d.tarvo",
                  schemaText("d", "extends: 'a', import: ['./lib/e'], functors: [{ uid: 'f.d', name: 'D', module: "
                                  "'m' }],"));
        writeFile(two() / "lib" / "e.tarvo",
                  schemaText("e", "root_path: 'e', config: { variables: { v: 1 } }, segmenters: ['m.Split'],"));
        setenv("LOAD_FAILURE_ROOT", root.c_str(), 1);
    }

    fs::path one() const { return directory.path() / "one"; }
    fs::path two() const { return directory.path() / "two"; }

    void loadHeldSchemas(FileSchemaLoader& loader) const {
        for (const char* name : {"b", "a", "c"}) loader.loadFileInfo((one() / (std::string(name) + ".tarvo")).string());
    }

    testing::TempDirectory directory;
    const fs::path root = directory.path() / "root";
    // The loader logs everything, so that the failure points include the logging.
    testing::LogCapture log{"tarvo.schema_loader"};
};

struct Load {
    const char* name;
    bool startsEmpty;  // a first load, over a loader holding nothing
    bool listsDirectories;
    std::function<void(FileSchemaLoader&)> run;
    Uids afterwards;  // what the loader holds once the load succeeds
    bool resolvesInheritance;
};

// Refuses each allocation of each load in turn. Whatever the load then does,
// the loader keeps what it held, its indexes agree with it, and the load
// succeeds when run again.
TEST_F(LoadFailureTest, EveryRefusedAllocationKeepsWhatWasStored) {
    const std::string d = (two() / "d.tarvo").string();
    const std::string searchPath = one().string() + ":" + two().string();
    Json::Value declarations(Json::objectValue);
    declarations["functors"][0]["uid"] = "f.declared";
    declarations["segmenters"][0] = "m.Declared";
    const std::vector<Load> loads = {
        {"one file", false, false, [&](FileSchemaLoader& loader) { loader.loadFileInfo(d); },
         {"a", "b", "c", "d", "e"}, false},
        {"discovery", false, true, [](FileSchemaLoader& loader) { loader.discoverFiles(); },
         {"a", "b", "c", "d", "e"}, false},
        {"a preload over stored files", false, true, [](FileSchemaLoader& loader) { loader.preload(); },
         {"a", "b", "c", "d", "e"}, true},
        {"a first load", true, true, [](FileSchemaLoader& loader) { loader.preload(); },
         {"a", "b", "c", "d", "e"}, true},
        {"inheritance", false, false, [](FileSchemaLoader& loader) { loader.resolveInheritance(); },
         {"a", "b", "c"}, true},
        {"declarations", false, false, [&](FileSchemaLoader& loader) { loader.registerComponents(declarations); },
         {"a", "b", "c"}, false},
    };
    for (const Load& load : loads) {
        SCOPED_TRACE(load.name);
        const Uids held = load.startsEmpty ? Uids() : Uids{"a", "b", "c"};
        std::vector<std::string> faults;
        long k = 1;
        for (;; ++k) {
            Registry registry("load-failure");
            FileSchemaLoader loader(registry);
            std::optional<SchemaPath> path(one().string());
            if (!load.startsEmpty) loadHeldSchemas(loader);
            // The indexes are built over what is held before the load fails.
            ASSERT_EQ(disagreements(loader, registry, held, held), "");
            path.emplace(searchPath);
            {
                const RefusedAllocation refusal(k, !load.listsDirectories);
                try {
                    load.run(loader);
                } catch (...) {
                }
            }
            if (!allocationRefused) break;
            const std::string problems = disagreements(loader, registry, held, held);
            if (!problems.empty()) faults.push_back("allocation " + std::to_string(k) + ": " + problems);
            load.run(loader);
            std::string afterRetry = disagreements(loader, registry, load.afterwards, held);
            if (load.resolvesInheritance && !storedWithRootOf(loader, "b", "a")) afterRetry += "b inherits no root; ";
            if (!afterRetry.empty()) faults.push_back("allocation " + std::to_string(k) + ", again: " + afterRetry);
        }
        std::ostringstream listed;
        for (const std::string& fault : faults) listed << "\n  " << fault;
        EXPECT_TRUE(faults.empty()) << faults.size() << " of " << k - 1 << " refused allocations:" << listed.str();
        EXPECT_GT(k, 1) << "no allocation was refused";
    }
}

// A step that throws (a declaration that cannot be read, after one that can)
// ends the load with its error; what was stored, and what the steps did
// before, stay.
TEST_F(LoadFailureTest, AStepThatThrowsKeepsWhatWasStored) {
    Registry registry("load-failure");
    FileSchemaLoader loader(registry);
    SchemaPath path(one().string());
    loadHeldSchemas(loader);
    ASSERT_EQ(disagreements(loader, registry, {"a", "b", "c"}, {"a", "b", "c"}), "");
    Json::Value declarations(Json::objectValue);
    declarations["functors"][0]["uid"] = "f.first";
    declarations["functors"][1]["uid"] = Json::Value(Json::objectValue);
    EXPECT_THROW(loader.registerComponents(declarations), std::exception);
    EXPECT_EQ(disagreements(loader, registry, {"a", "b", "c"}, {"a", "b", "c"}), "");
    EXPECT_TRUE(registry.getFunctorInfo("f.first").has_value());
    loader.loadFileInfo((two() / "d.tarvo").string());
    EXPECT_EQ(disagreements(loader, registry, {"a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e"}), "");
}

}  // namespace
}  // namespace tarvo::core

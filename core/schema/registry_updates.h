// RegistryUpdates: what a schema load has the registry hold, recorded during the load and applied after it.
// Tested by tests/core/schema/file_schema_loader_test.cpp, refused_allocations/ and tests/core/blocking_work_test.cpp.

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tarvo/registry.h"
#include "tarvo/resource.h"
#include "tarvo/schema.h"

namespace tarvo::core {

// A load may run away from the registry (which other threads may use while a
// first load reads its files), so it records here, in order, what the
// registry must be told. The descriptions are copied as the load ends, as one
// table that applying moves into the registry instead of copying each
// description then; only the copy can be applied, so nothing reaches the
// registry before the descriptions are final.
class RegistryUpdates {
public:
    using Infos = std::map<std::string, TarvoSchemaInfo>;
    class Described;

    // Declarations without code: a factory the registry holds stays.
    void declareFunctor(const TarvoFunctorInfo& info);
    void declareSegmenter(const ExternalResource& resource);
    // The uid is registered with the description it ends the load with; one
    // registered more than once is warned about once for each time again.
    void registerSchema(const std::string& uid);
    // A build of uid cached from another document than this one is dropped.
    void dropStaleBuild(const std::string& uid, std::uint64_t document);

    // Ends the recording with a copy, from the descriptions as the load ends,
    // of those of the uids registered. A copy refused part-way leaves the
    // recording as it was.
    Described describe(const Infos& infos) &&;

private:
    std::vector<TarvoFunctorInfo> functors_;
    std::vector<ExternalResource> segmenters_;
    std::set<std::string> registered_;
    std::vector<std::string> repeated_;
    std::map<std::string, std::uint64_t> documents_;
};

// The updates of a load that has ended, its descriptions copied.
class RegistryUpdates::Described {
public:
    // Nothing to tell.
    Described() = default;

    // Stale builds and descriptions first, whose registration moves entries
    // rather than copying them, the declarations last: one refused there
    // leaves the registry with the load's descriptions as well as its own.
    void applyTo(Registry& registry);

private:
    friend class RegistryUpdates;
    Described(RegistryUpdates recorded, Infos infos) : recorded_(std::move(recorded)), infos_(std::move(infos)) {}

    RegistryUpdates recorded_;
    Infos infos_;
};

}  // namespace tarvo::core

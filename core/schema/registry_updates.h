// RegistryUpdates: what a schema load has the registry hold, recorded during the load and applied after it.
// Tested by tests/core/schema/file_schema_loader_test.cpp and tests/core/blocking_work_test.cpp.

#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tarvo/registry.h"
#include "tarvo/resource.h"
#include "tarvo/schema.h"

namespace tarvo::core {

// A load runs away from the registry (which other threads may use while a
// first load reads its files), so it records here, in order, what the
// registry must be told, and the loader applies it once the load is
// installed. The descriptions are copied ahead as one table, which applying
// moves into the registry instead of copying each description then.
class RegistryUpdates {
public:
    // Declarations without code: a factory the registry holds stays.
    void declareFunctor(const TarvoFunctorInfo& info);
    void declareSegmenter(const ExternalResource& resource);
    // The uid is registered with the description it ends the load with; one
    // registered more than once is warned about once for each time again.
    void registerSchema(const std::string& uid);
    // A build of uid cached from another document than this one is dropped.
    void dropStaleBuild(const std::string& uid, std::uint64_t document);
    // Copies, from the descriptions as the load ends, those of the uids registered.
    void describeSchemas(const std::map<std::string, TarvoSchemaInfo>& infos);

    void applyTo(Registry& registry);

private:
    std::vector<TarvoFunctorInfo> functors_;
    std::vector<ExternalResource> segmenters_;
    std::set<std::string> registered_;
    std::vector<std::string> repeated_;
    std::map<std::string, std::uint64_t> documents_;
    std::map<std::string, TarvoSchemaInfo> infos_;
};

}  // namespace tarvo::core

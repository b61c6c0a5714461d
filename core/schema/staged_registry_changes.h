// StagedRegistryChanges: what a load made away from the registry would have told it, told afterwards.
// Tested by tests/core/schema/file_schema_loader_test.cpp and tests/core/blocking_work_test.cpp.

#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tarvo/registry.h"
#include "tarvo/resource.h"
#include "tarvo/schema.h"

namespace tarvo::core {

// A first load is made in a loader of its own while the files are read, where
// the registry (which other threads may use meanwhile) is out of reach. What
// the load would have told the registry is kept here, in order, and told once
// the load is installed. The descriptions are copied ahead as one table, so
// that telling them moves that table instead of copying each description
// while other threads wait.
class StagedRegistryChanges {
public:
    void declareFunctor(const TarvoFunctorInfo& info);
    void declareSegmenter(const ExternalResource& resource);
    // A uid registered more than once is warned about when the changes are told.
    void registerSchema(const std::string& uid);
    // The descriptions as they stand at the end of the load.
    void describe(const std::map<std::string, TarvoSchemaInfo>& infos);

    void tell(Registry& registry);

private:
    std::vector<TarvoFunctorInfo> functors_;
    std::vector<ExternalResource> segmenters_;
    std::set<std::string> registered_;
    std::vector<std::string> repeated_;
    std::map<std::string, TarvoSchemaInfo> infos_;
};

}  // namespace tarvo::core

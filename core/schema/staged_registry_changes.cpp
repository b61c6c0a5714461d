// StagedRegistryChanges: what a load made away from the registry would have told it, told afterwards.
// Tested by tests/core/schema/file_schema_loader_test.cpp and tests/core/blocking_work_test.cpp.

#include "schema/staged_registry_changes.h"

#include <utility>

namespace tarvo::core {

void StagedRegistryChanges::declareFunctor(const TarvoFunctorInfo& info) { functors_.push_back(info); }

void StagedRegistryChanges::declareSegmenter(const ExternalResource& resource) {
    segmenters_.push_back(resource);
}

void StagedRegistryChanges::registerSchema(const std::string& uid) {
    if (!registered_.insert(uid).second) repeated_.push_back(uid);
}

void StagedRegistryChanges::describe(const std::map<std::string, TarvoSchemaInfo>& infos) { infos_ = infos; }

// Schema files declare functors and segmenters without code: a factory the
// registry holds stays.
void StagedRegistryChanges::tell(Registry& registry) {
    for (const TarvoFunctorInfo& info : functors_) registry.registerFunctor(info, FunctorFactory());
    for (const ExternalResource& resource : segmenters_) registry.registerSegmenter(resource, SegmenterFactory());
    registry.registerSchemas(std::exchange(infos_, {}), repeated_);
}

}  // namespace tarvo::core

// RegistryUpdates: what a schema load has the registry hold, recorded during the load and applied after it.
// Tested by tests/core/schema/file_schema_loader_test.cpp and tests/core/blocking_work_test.cpp.

#include "schema/registry_updates.h"

#include <utility>

namespace tarvo::core {

void RegistryUpdates::declareFunctor(const TarvoFunctorInfo& info) { functors_.push_back(info); }

void RegistryUpdates::declareSegmenter(const ExternalResource& resource) { segmenters_.push_back(resource); }

void RegistryUpdates::registerSchema(const std::string& uid) {
    if (!registered_.insert(uid).second) repeated_.push_back(uid);
}

void RegistryUpdates::dropStaleBuild(const std::string& uid, std::uint64_t document) { documents_[uid] = document; }

// A load of its own registers every uid it stores, and its table is copied whole.
void RegistryUpdates::describeSchemas(const std::map<std::string, TarvoSchemaInfo>& infos) {
    if (registered_.size() == infos.size()) {
        infos_ = infos;
        return;
    }
    for (const std::string& uid : registered_) {
        const auto found = infos.find(uid);
        if (found != infos.end()) infos_.emplace_hint(infos_.end(), *found);
    }
}

void RegistryUpdates::applyTo(Registry& registry) {
    for (const auto& [uid, document] : documents_) registry.dropStaleSchema(uid, document);
    for (const TarvoFunctorInfo& info : functors_) registry.registerFunctor(info, FunctorFactory());
    for (const ExternalResource& resource : segmenters_) registry.registerSegmenter(resource, SegmenterFactory());
    registry.registerSchemas(std::exchange(infos_, {}), repeated_);
}

}  // namespace tarvo::core

// RegistryUpdates: what a schema load has the registry hold, recorded during the load and applied after it.
// Tested by tests/core/schema/file_schema_loader_test.cpp, refused_allocations/ and tests/core/blocking_work_test.cpp.

#include "schema/registry_updates.h"

#include <utility>

namespace tarvo::core {

void RegistryUpdates::declareFunctor(const TarvoFunctorInfo& info) { functors_.push_back(info); }

void RegistryUpdates::declareSegmenter(const ExternalResource& resource) { segmenters_.push_back(resource); }

void RegistryUpdates::registerSchema(const std::string& uid) {
    if (!registered_.insert(uid).second) repeated_.push_back(uid);
}

void RegistryUpdates::dropStaleBuild(const std::string& uid, std::uint64_t document) { documents_[uid] = document; }

// A first load registers every uid it stores, and its table is copied whole.
RegistryUpdates::Described RegistryUpdates::describe(const Infos& infos) && {
    Infos described;
    if (registered_.size() == infos.size()) {
        described = infos;
    } else {
        for (const std::string& uid : registered_) {
            const auto found = infos.find(uid);
            if (found != infos.end()) described.emplace_hint(described.end(), *found);
        }
    }
    return Described(std::move(*this), std::move(described));
}

void RegistryUpdates::Described::applyTo(Registry& registry) {
    for (const auto& [uid, document] : recorded_.documents_) registry.dropStaleSchema(uid, document);
    registry.registerSchemas(std::exchange(infos_, {}), recorded_.repeated_);
    for (const TarvoFunctorInfo& info : recorded_.functors_) registry.registerFunctor(info, FunctorFactory());
    for (const ExternalResource& resource : recorded_.segmenters_) {
        registry.registerSegmenter(resource, SegmenterFactory());
    }
}

}  // namespace tarvo::core

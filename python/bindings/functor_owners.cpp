// The table of functor instances and the registries that handed them out.
// Tested by tests/python/test_registry_races.py.
#include "bindings/functor_owners.h"

#include <unordered_map>

#include "bindings/registry_lock.h"

namespace tarvo::python {
namespace {

struct Owner {
    std::weak_ptr<IFunctor> functor;
    const core::Registry* registry;
};

// Entries of functors that are gone are dropped at the latest when the table
// has doubled since the last sweep, so it stays proportional to the live ones.
class OwnerTable {
public:
    void remember(const std::shared_ptr<IFunctor>& functor, const core::Registry& registry) {
        std::lock_guard<std::mutex> lock(mutex_);
        owners_[functor.get()] = Owner{functor, &registry};
        if (owners_.size() > 2 * sizeAfterSweep_) {
            sweep();
        }
    }

    const core::Registry* ownerOf(const IFunctor& functor) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = owners_.find(&functor);
        if (found == owners_.end()) {
            return nullptr;
        }
        // The address may belong to a new object since the remembered one died.
        if (found->second.functor.lock().get() != &functor) {
            owners_.erase(found);
            return nullptr;
        }
        return found->second.registry;
    }

    void forget(const core::Registry& registry) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto entry = owners_.begin(); entry != owners_.end();) {
            entry = entry->second.registry == &registry ? owners_.erase(entry) : std::next(entry);
        }
    }

private:
    void sweep() {
        for (auto entry = owners_.begin(); entry != owners_.end();) {
            entry = entry->second.functor.expired() ? owners_.erase(entry) : std::next(entry);
        }
        sizeAfterSweep_ = owners_.size();
    }

    std::mutex mutex_;
    std::unordered_map<const IFunctor*, Owner> owners_;
    size_t sizeAfterSweep_ = 1;
};

// Never freed, like the registries' mutexes.
OwnerTable& ownerTable() {
    static auto* table = new OwnerTable();
    return *table;
}

}  // namespace

void rememberFunctorOwner(const std::shared_ptr<IFunctor>& functor, const core::Registry& registry) {
    if (functor) {
        ownerTable().remember(functor, registry);
    }
}

std::recursive_mutex* functorOwnerMutex(const IFunctor& functor) {
    const core::Registry* registry = ownerTable().ownerOf(functor);
    return registry == nullptr ? nullptr : &registryMutex(*registry);
}

void forgetFunctorOwners(const core::Registry& registry) {
    ownerTable().forget(registry);
}

}  // namespace tarvo::python

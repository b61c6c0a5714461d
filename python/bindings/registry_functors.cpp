// RegistryFunctors: the table of the adapters registered on each registry.
// Tested by tests/python/test_collectable.py.
#include "module/module_source.h"

#include "bindings/registry_functors.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "bindings/deferred_releases.h"
#include "bindings/python_functor_adapter.h"

namespace tarvo::python {
namespace {

// The registry holds the adapter, or held it: the weak reference tells which
// are still alive without keeping any, and without ever locking one, which
// could make the collector's walk the last owner of an adapter.
struct Registered {
    PythonFunctorAdapter* adapter;
    std::weak_ptr<PythonFunctorAdapter> alive;
};

struct Adapters {
    std::vector<Registered> registered;
    // Adapters that died stay listed until the list has doubled since it was
    // last pruned, so that registering again and again costs a constant.
    size_t prunedSize = 0;
};

std::unordered_map<const core::Registry*, Adapters>& table() {
    // Never freed: a registry of the core may be deleted after the module's
    // static objects are.
    static auto* const adapters = new std::unordered_map<const core::Registry*, Adapters>();
    return *adapters;
}

void prune(Adapters& adapters) {
    auto& registered = adapters.registered;
    registered.erase(std::remove_if(registered.begin(), registered.end(),
                                    [](const Registered& entry) { return entry.alive.expired(); }),
                     registered.end());
    adapters.prunedSize = registered.size();
}

// An adapter that the registry shares with an IFunctor object in Python is
// left to it: that object may be reachable while the registry is not.
bool heldByRegistryAlone(const Registered& entry) {
    return !entry.alive.expired() && !entry.adapter->lentOut();
}

}  // namespace

void RegistryFunctors::add(const core::Registry& registry,
                           const std::shared_ptr<PythonFunctorAdapter>& adapter) {
    Adapters& adapters = table()[&registry];
    if (adapters.registered.size() >= 2 * adapters.prunedSize + 8) {
        prune(adapters);
    }
    adapters.registered.push_back({adapter.get(), adapter});
}

void RegistryFunctors::forget(const core::Registry& registry) { table().erase(&registry); }

int RegistryFunctors::visit(core::Registry& registry, bool owned, visitproc visit, void* arg) {
    const auto found = table().find(&registry);
    if (!owned || found == table().end()) {
        return 0;
    }
    for (const Registered& entry : found->second.registered) {
        if (heldByRegistryAlone(entry)) {
            if (const int stopped = entry.adapter->visit(visit, arg)) {
                return stopped;
            }
        }
    }
    return 0;
}

void RegistryFunctors::clear(core::Registry& registry, bool owned) {
    const auto found = table().find(&registry);
    if (!owned || found == table().end()) {
        return;
    }
    // Released once the walk is done: a finaliser run by a release could
    // change the table under it.
    const DeferredReleases releases;
    for (const Registered& entry : found->second.registered) {
        if (heldByRegistryAlone(entry)) {
            entry.adapter->letGo();
        }
    }
}

}  // namespace tarvo::python

// RegistryLock, the table of per-registry mutexes and the deleter of registries Python owns.
// Tested by tests/python/test_registry_races.py and test_registry.py.
#include "bindings/registry_lock.h"

#include <map>

#include "bindings/functor_owners.h"
#include "bindings/interpreter_lock.h"

namespace tarvo::python {
namespace {

using MutexTable = std::map<const core::Registry*, std::recursive_mutex>;

// Never freed: named registries live until the process ends, and a resolver
// may still be destroyed during interpreter shutdown.
MutexTable& mutexTable() {
    static auto* mutexes = new MutexTable();
    return *mutexes;
}

std::mutex& tableMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

// Runs once the interpreter has finished, before the process's static
// objects (the core's among them) are destroyed. Daemon threads may still be
// inside the core, each holding the mutex of its registry; waiting for every
// mutex lets them leave (they end when they next need the interpreter), and
// keeping the mutexes keeps the others out while the statics go.
void holdRegistriesUntilExit() {
    std::lock_guard<std::mutex> lock(tableMutex());
    for (auto& entry : mutexTable()) {
        entry.second.lock();
    }
}

}  // namespace

std::recursive_mutex& registryMutex(const core::Registry& registry) {
    static const bool exitHookInstalled = Py_AtExit(&holdRegistriesUntilExit) == 0;
    static_cast<void>(exitHookInstalled);
    std::lock_guard<std::mutex> lock(tableMutex());
    return mutexTable()[&registry];
}

std::unique_lock<std::recursive_mutex> lockHoldingInterpreter(std::recursive_mutex& mutex) {
    std::unique_lock<std::recursive_mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        withoutInterpreterLock([&lock] { lock.lock(); });
    }
    return lock;
}

RegistryLock::RegistryLock(std::recursive_mutex& mutex) : lock_(lockHoldingInterpreter(mutex)) {}

RegistryLock::RegistryLock(const core::Registry& registry) : RegistryLock(registryMutex(registry)) {}

// Nothing else can hold the mutex: every user of the registry keeps its
// Python object, and so the registry, alive. The functors it held are
// released once the registry is gone.
void OwnedRegistryDeleter::operator()(core::Registry* registry) const {
    DeferredReleases releases;
    forgetFunctorOwners(*registry);
    {
        std::lock_guard<std::mutex> lock(tableMutex());
        mutexTable().erase(registry);
    }
    delete registry;
}

}  // namespace tarvo::python

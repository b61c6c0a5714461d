#include "bindings/registry_lock.h"

#include <map>

namespace tarvo::python {

std::recursive_mutex& registryMutex(const core::Registry& registry) {
    // Never freed: named registries live until the process ends, and a
    // resolver may still be destroyed during interpreter shutdown.
    static auto* mutexes = new std::map<const core::Registry*, std::recursive_mutex>();
    static std::mutex tableMutex;
    std::lock_guard<std::mutex> lock(tableMutex);
    return (*mutexes)[&registry];
}

std::unique_lock<std::recursive_mutex> lockHoldingInterpreter(std::recursive_mutex& mutex) {
    std::unique_lock<std::recursive_mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        pybind11::gil_scoped_release release;
        lock.lock();
    }
    return lock;
}

}  // namespace tarvo::python

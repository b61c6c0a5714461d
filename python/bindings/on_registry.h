#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "bindings/registry_lock.h"
#include "tarvo/registry.h"

namespace tarvo::python {

// A core component made on a registry (a parser, an evaluator, a loader),
// kept with that registry: the component refers into it, and every call on
// the component takes the registry's mutex. The Python object of the
// registry is kept alive by the binding as long as this one lives.
template <typename Component>
class OnRegistry {
public:
    template <typename... Arguments>
    explicit OnRegistry(core::Registry& registry, Arguments&&... arguments)
        : registry_(&registry),
          mutex_(&registryMutex(registry)),
          component_(std::make_unique<Component>(registry, std::forward<Arguments>(arguments)...)) {}

    core::Registry& registry() const { return *registry_; }
    Component& component() { return *component_; }
    RegistryLock lock() const { return RegistryLock(*mutex_); }

private:
    core::Registry* registry_;
    std::recursive_mutex* mutex_;
    std::unique_ptr<Component> component_;
};

}  // namespace tarvo::python

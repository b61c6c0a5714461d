// OnRegistry, a core component kept with its registry, and `locked`, its operations under the
// registry's mutex. Tested by tests/python/test_expression_engine.py and test_registry_races.py.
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

// What a bound method works on, and the lock it holds meanwhile: a registry
// itself, or the component made on one.
inline core::Registry& target(core::Registry& self) { return self; }
inline RegistryLock lockFor(const core::Registry& self) { return RegistryLock(self); }
template <typename Component>
Component& target(OnRegistry<Component>& self) { return self.component(); }
template <typename Component>
RegistryLock lockFor(const OnRegistry<Component>& self) { return self.lock(); }

// A core operation as a method of the Python class of `Self` that holds the
// registry's mutex for the call: a resolver on another thread may be working
// on the same registry with the interpreter lock released.
template <typename Self, typename Object, typename Result, typename... Arguments>
auto locked(Result (Object::*operation)(Arguments...)) {
    return [operation](Self& self, Arguments... arguments) -> Result {
        const RegistryLock lock = lockFor(self);
        return (target(self).*operation)(arguments...);
    };
}

template <typename Self, typename Object, typename Result, typename... Arguments>
auto locked(Result (Object::*operation)(Arguments...) const) {
    return [operation](Self& self, Arguments... arguments) -> Result {
        const RegistryLock lock = lockFor(self);
        return (target(self).*operation)(arguments...);
    };
}

}  // namespace tarvo::python

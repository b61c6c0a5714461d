// OnRegistry, a core component kept with its registry, and `inCore`, its operations bound as calls into the core.
// Tested by tests/python/test_expression_engine.py and test_registry_races.py.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "bindings/core_call.h"
#include "tarvo/registry.h"

namespace tarvo::python {

// A core component made on a registry (a parser, an evaluator, a loader),
// kept with that registry: the component refers into it. The Python object
// of the registry is kept alive by the binding as long as this one lives.
template <typename Component>
class OnRegistry {
public:
    template <typename... Arguments>
    explicit OnRegistry(core::Registry& registry, Arguments&&... arguments)
        : registry_(&registry),
          component_(std::make_unique<Component>(registry, std::forward<Arguments>(arguments)...)) {}

    core::Registry& registry() const { return *registry_; }
    Component& component() { return *component_; }

private:
    core::Registry* registry_;
    std::unique_ptr<Component> component_;
};

// What a bound method works on: a registry itself, or the component made on one.
inline core::Registry& target(core::Registry& self) { return self; }
template <typename Component>
Component& target(OnRegistry<Component>& self) { return self.component(); }


// A core operation as a method of the Python class of `Self`, run as one
// call into the core. `target(self)` is the object the operation runs on.
// The arguments are copies of the Python objects given: Python code that the
// operation calls may edit those objects, and the operation reads what it was
// given.
template <typename Self, typename Object, typename Result, typename... Arguments>
auto inCore(Result (Object::*operation)(Arguments...)) {
    return [operation](Self& self, std::decay_t<Arguments>... arguments) -> Result {
        const CoreCall call;
        return (target(self).*operation)(arguments...);
    };
}

template <typename Self, typename Object, typename Result, typename... Arguments>
auto inCore(Result (Object::*operation)(Arguments...) const) {
    return [operation](Self& self, std::decay_t<Arguments>... arguments) -> Result {
        const CoreCall call;
        return (target(self).*operation)(arguments...);
    };
}

}  // namespace tarvo::python

// Which registry handed a functor instance to Python, so that calls on it take that registry's mutex.
// Tested by tests/python/test_registry_races.py.
#pragma once

#include <memory>
#include <mutex>

#include "tarvo/ifunctor.h"
#include "tarvo/registry.h"

namespace tarvo::python {

// Which registry handed a functor instance to Python. The registry keeps
// using the same instance (a glob functor's cache, for one) in resolutions
// on other threads, so a Python call on it takes that registry's mutex too.
// Called with the interpreter lock held.
void rememberFunctorOwner(const std::shared_ptr<IFunctor>& functor, const core::Registry& registry);

// The mutex of the registry that handed out `functor`, or null when none did.
std::recursive_mutex* functorOwnerMutex(const IFunctor& functor);

// Forgets the functors a registry handed out; for a registry being destroyed.
void forgetFunctorOwners(const core::Registry& registry);

}  // namespace tarvo::python

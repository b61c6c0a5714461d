// RecordOwnership: the binding library's instances and keep-alive parents, read to tell who holds a record.
// Tested by tests/python/test_live_edits.py.
#include "module/module_source.h"

#include "values/record_ownership.h"

#include <memory>

#include <pybind11/pybind11.h>

#include "tarvo/schema.h"
#include "values/binding_versions.h"

namespace detail = pybind11::detail;

// What this reads of the binding library's internals, alike in 2.10 and 3.x:
// the table of live objects (value address to instance, reached through
// binding_versions), values_and_holders with each value's holder, the
// instance's owned and has_patients flags, the internals' patients table
// (nurse to keep_alive patients) and instance_base, the base of every bound
// class.

namespace tarvo::python {
namespace {

// How many records a record may lie inside before it counts as the core's
// without looking further: the records nest a few levels, not more.
constexpr int kMaxParents = 16;

// The records the core shares through std::shared_ptr: Python owns one alone
// only while its own share is the only one. A tree, a walk or a retired list
// that holds the segment holds a share too.
template <typename T>
bool onlyShare(const detail::value_and_holder& object) {
    return object.holder<std::shared_ptr<T>>().use_count() == 1;
}

bool ownsAlone(const detail::value_and_holder& object) {
    if (binding_versions::holdsByDefaultHolder(*object.type)) {
        return true;  // a unique_ptr
    }
    if (*object.type->cpptype == typeid(TarvoSegment)) {
        return onlyShare<TarvoSegment>(object);
    }
    if (*object.type->cpptype == typeid(TarvoSchema)) {
        return onlyShare<TarvoSchema>(object);
    }
    return false;
}

bool isBoundInstance(PyObject* object) {
    return PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(detail::get_internals().instance_base));
}

bool instanceHeldByPythonAlone(detail::instance* instance, int parents);

// An object that points into a record is kept alive by the object of that
// record; the record is Python's alone when every such parent's is.
bool parentsHeldByPythonAlone(detail::instance* instance, int parents) {
    if (!instance->has_patients || parents == 0) {
        return false;
    }
    const auto& patients = detail::get_internals().patients;
    const auto found = patients.find(reinterpret_cast<PyObject*>(instance));
    if (found == patients.end() || found->second.empty()) {
        return false;
    }
    for (PyObject* parent : found->second) {
        if (!isBoundInstance(parent) ||
            !instanceHeldByPythonAlone(reinterpret_cast<detail::instance*>(parent), parents - 1)) {
            return false;
        }
    }
    return true;
}

bool valueHeldByPythonAlone(const detail::value_and_holder& object, int parents) {
    if (object.inst->owned && object.holder_constructed()) {
        return ownsAlone(object);
    }
    return parentsHeldByPythonAlone(object.inst, parents);
}

bool instanceHeldByPythonAlone(detail::instance* instance, int parents) {
    bool any = false;
    for (const auto& object : detail::values_and_holders(instance)) {
        if (!object.value_ptr() || !valueHeldByPythonAlone(object, parents)) {
            return false;
        }
        any = true;
    }
    return any;
}

}  // namespace

bool RecordOwnership::heldByPythonAlone(const void* address, const std::type_info& type) {
    const detail::type_info* bound = detail::get_type_info(type);
    if (bound == nullptr) {
        return false;
    }
    bool found = false;
    bool alone = true;
    binding_versions::withInstancesAt(address, [&](const auto& instances) {
        const auto range = instances.equal_range(address);
        for (auto entry = range.first; entry != range.second && alone; ++entry) {
            for (const auto& object : detail::values_and_holders(entry->second)) {
                if (object.value_ptr() != address || !PyType_IsSubtype(object.type->type, bound->type)) {
                    continue;
                }
                if (!valueHeldByPythonAlone(object, kMaxParents)) {
                    alone = false;
                    break;
                }
                found = true;
            }
        }
    });
    return found && alone;
}

}  // namespace tarvo::python

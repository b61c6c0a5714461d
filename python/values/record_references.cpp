// The binding library's instance table, searched and repointed for objects that point into a record.
// Tested by tests/python/test_schema_records.py and test_expression_records.py.
#include "module/module_source.h"

#include "values/record_references.h"

#include "values/binding_versions.h"

namespace py = pybind11;
namespace detail = pybind11::detail;

// The binding library's table of live objects (value address to instance,
// reached through binding_versions: 3.x hands it out through a function),
// values_and_holders to walk an instance's values, and deregister_instance and
// register_instance to move an entry, all alike in 2.10 and 3.x. adopt() in
// the header constructs the default holder in place and sets the
// holder_constructed and owned flags, as the library does when it takes a
// value over.
namespace tarvo::python::references {

std::vector<detail::value_and_holder> objectsAt(const void* address, const std::type_info& type) {
    std::vector<detail::value_and_holder> found;
    const detail::type_info* bound = detail::get_type_info(type);
    if (bound == nullptr) {
        return found;
    }
    // Collected first: repointing changes the table being searched.
    binding_versions::withInstancesAt(address, [&](const auto& instances) {
        auto range = instances.equal_range(address);
        for (auto entry = range.first; entry != range.second; ++entry) {
            for (auto object : detail::values_and_holders(entry->second)) {
                if (object.type == bound && object.value_ptr() == address) {
                    found.push_back(object);
                }
            }
        }
    });
    return found;
}

void repoint(detail::value_and_holder& object, void* to) {
    detail::deregister_instance(object.inst, object.value_ptr(), object.type);
    object.value_ptr() = to;
    detail::register_instance(object.inst, to, object.type);
}

}  // namespace tarvo::python::references

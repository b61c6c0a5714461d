// DirectGetter: read-only properties that Python calls without the binding library's dispatch.
// Tested by tests/python/test_records.py.
#pragma once

#include <functional>
#include <typeinfo>

#include <pybind11/pybind11.h>

namespace tarvo::python {

// Results are read once or twice per resolution, so the properties read most
// often skip the generic dispatch (argument records, overload matching, type
// look-ups) and read the record straight from the instance. The bound getter
// stays behind the fast one: whatever the fast one cannot answer (an object of
// another class, an instance without its record, a read that fails) is asked
// of the bound getter, so answers, errors, names and docstrings stay its own.
class DirectGetter {
public:
    using Read = std::function<pybind11::object(const void* record)>;

    // Puts a getter that answers with `read` in front of the getter of the
    // property `name` already bound on `cls`, whose records are of type `record`.
    static void install(pybind11::handle cls, const char* name, const std::type_info& record, Read read);
};

// `read` takes the record as the class binds it.
template <typename Record, typename Read>
void readDirectly(pybind11::handle cls, const char* name, Read read) {
    DirectGetter::install(cls, name, typeid(Record), [read](const void* record) -> pybind11::object {
        return read(*static_cast<const Record*>(record));
    });
}

}  // namespace tarvo::python

// DirectCall: properties and methods that Python calls without the binding library's dispatch.
// Tested by tests/python/test_records.py and test_resolver.py.
#pragma once

#include <functional>
#include <typeinfo>
#include <vector>

#include <pybind11/pybind11.h>

namespace tarvo::python {

// Every resolution is one method call and a read or two of its result, so
// those skip the generic dispatch (argument records, overload matching, type
// look-ups) and reach the C++ object straight from the instance. The bound
// function stays behind the fast one and answers whatever the fast one does
// not take (an object of another class, an instance without its C++ object,
// arguments of other types or shapes), so answers, errors, names and
// docstrings stay the bound function's own.
class DirectCall {
public:
    // A property's value; a read that fails is asked again of the bound getter.
    using Read = std::function<pybind11::object(const void* record)>;
    // A method's result from its arguments, one per parameter after self, null
    // where the caller gave none. Errors are translated as the bound method's.
    // A null result, given before the call has done anything, hands the call
    // to the bound method (an argument of a type it converts differently).
    using Call = std::function<pybind11::object(void* self, PyObject* const* arguments)>;

    // In front of the getter of the property `name` bound on `cls`, whose
    // instances hold a `record`.
    static void getter(pybind11::handle cls, const char* name, const std::type_info& record, Read read);

    // In front of the method `name` bound on `cls`, whose instances hold a
    // `self`. Takes calls that give each of `parameters` at most once, by
    // position or by name, the first `required` of them included.
    static void method(pybind11::handle cls, const char* name, const std::type_info& self,
                       std::vector<const char*> parameters, size_t required, Call call);
};

// `read` takes the record as the class binds it.
template <typename Record, typename Read>
void readDirectly(pybind11::handle cls, const char* name, Read read) {
    DirectCall::getter(cls, name, typeid(Record), [read](const void* record) -> pybind11::object {
        return read(*static_cast<const Record*>(record));
    });
}

}  // namespace tarvo::python

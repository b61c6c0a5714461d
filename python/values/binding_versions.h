// What differs between the binding library's versions the module builds with (2.10 and 3.x), in one place.
// Tested by tests/python/test_records.py, test_schema_records.py, test_expression_records.py and
// test_functor_records.py.
#pragma once

// Read after the binding library, the library's own casters would already
// have been instantiated for what the specialisations below cover.
#ifdef PYBIND11_VERSION_MAJOR
#error "values/binding_versions.h must be read before the binding library: give it with -include"
#endif

// The module builds against pybind11 2.10 (Debian's) and 3.x (what macOS's
// package managers ship) and behaves the same with both. What differs and is
// met here: how a class's holder is named, how the table of live objects is
// reached, and the enum and container casters. Met elsewhere, without a
// version test: the C API functions only 3.x calls are imported weakly
// (module/weak_imports.h). Left as they are, being the library's renderings
// and not the module's behaviour: 3.x names types its own way in docstrings
// and in its error for arguments no overload takes (list[str] for List[str],
// collections.abc.Sequence[str] for an argument, str | None for
// Optional[str]), which the tests accept either way; and the module imported
// again after it left sys.modules is the same object under 3.x, a new one with
// the same contents under 2.10.
//
// Read before every source of the module (the build names it with -include),
// so that the casters below are the only ones any source of the module sees:
// a source that saw the library's own would make a second, different
// definition of the same caster. Every caster the module specialises is
// here, for both versions, and module/module_source.h, which every source
// includes, refuses to compile a source that was not given this header first.

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "tarvo/schema.h"
#include "tarvo/types.h"

// What module/module_source.h looks for.
#define TARVO_BINDING_VERSIONS_READ 1

namespace tarvo::python::binding_versions {

// Whether objects of the bound class own their values through the default
// holder, std::unique_ptr, and nothing else. 2.10 says so in a flag; 3.x
// names the holder's kind.
inline bool holdsByDefaultHolder(const pybind11::detail::type_info& info) {
#if PYBIND11_VERSION_MAJOR >= 3
    return info.holder_enum_v == pybind11::detail::holder_enum_t::std_unique_ptr;
#else
    return info.default_holder;
#endif
}

// Calls `visit` with the table of live objects (value address to instance)
// that holds `address`'s entries. 3.x reaches it through a function of its
// own, which in an interpreter without the global lock splits it into
// shards and locks the one it hands out; 2.10 keeps one table in its
// internals.
template <typename Visit>
decltype(auto) withInstancesAt(const void* address, const Visit& visit) {
#if PYBIND11_VERSION_MAJOR >= 3
    return pybind11::detail::with_instance_map(address, visit);
#else
    static_cast<void>(address);
    return visit(pybind11::detail::get_internals().registered_instances);
#endif
}

// 3.x takes any mapping with items() for a std::map, and generators, sets,
// dict views, map and zip objects for a list, whose items it reads through
// iter(). The module takes what 2.10 takes, a dict and a sequence other than
// text, read by index up to its length at the start, and refuses the rest
// with its cast error (a Box given for a std::map of texts is refused, not
// read; a set has no order to give a list of segments the walks follow).
#if PYBIND11_VERSION_MAJOR >= 3
template <typename List, typename Value>
struct SequenceCaster : pybind11::detail::list_caster<List, Value> {
    bool load(pybind11::handle source, bool convert) {
        if (!pybind11::isinstance<pybind11::sequence>(source) || pybind11::isinstance<pybind11::bytes>(source) ||
            pybind11::isinstance<pybind11::str>(source)) {
            return false;
        }
        const auto items = pybind11::reinterpret_borrow<pybind11::sequence>(source);
        this->value.clear();
        this->value.reserve(items.size());
        for (auto item : items) {
            pybind11::detail::make_caster<Value> converted;
            if (!converted.load(item, convert)) {
                return false;
            }
            this->value.push_back(pybind11::detail::cast_op<Value&&>(std::move(converted)));
        }
        return true;
    }
};
#else
// 2.10's own list caster reads a list that way already.
template <typename List, typename Value>
using SequenceCaster = pybind11::detail::list_caster<List, Value>;
#endif

}  // namespace tarvo::python::binding_versions

#if PYBIND11_VERSION_MAJOR >= 3
namespace pybind11::detail {

// 3.x converts an enum of py::enum_ by copy whatever the return value
// policy, so a field read from a record (a segment's flags, an expression's
// mode) would no longer refer into the record and follow its changes. The
// module's enums keep the class caster, as under 2.10.
template <>
struct type_caster_enum_type_enabled<tarvo::Verbosity> : std::false_type {};
template <>
struct type_caster_enum_type_enabled<tarvo::SegmentFlags> : std::false_type {};
template <>
struct type_caster_enum_type_enabled<tarvo::ResolverStatus> : std::false_type {};
template <>
struct type_caster_enum_type_enabled<tarvo::ExpressionMode> : std::false_type {};
template <>
struct type_caster_enum_type_enabled<tarvo::Language> : std::false_type {};

// 3.x's list and map casters, narrowed to what 2.10 takes (see SequenceCaster
// above). These are more specialised than the library's own casters (the
// standard comparator and allocator), so they are the ones chosen.
template <typename Value>
struct type_caster<std::vector<Value, std::allocator<Value>>>
    : tarvo::python::binding_versions::SequenceCaster<std::vector<Value>, Value> {};

template <typename Key, typename Value>
struct type_caster<std::map<Key, Value, std::less<Key>, std::allocator<std::pair<const Key, Value>>>>
    : map_caster<std::map<Key, Value>, Key, Value> {
    bool load(handle source, bool convert) {
        if (!isinstance<dict>(source)) {
            return false;
        }
        return map_caster<std::map<Key, Value>, Key, Value>::load(source, convert);
    }
};

}  // namespace pybind11::detail
#endif

namespace pybind11::detail {

// A segment's partitions and branches are lists of segments in a type of
// their own (it frees deep trees in bounded stack), which the library's
// casters do not know; it converts as the vector it is.
template <>
struct type_caster<tarvo::SegmentChildren>
    : tarvo::python::binding_versions::SequenceCaster<tarvo::SegmentChildren, std::shared_ptr<tarvo::TarvoSegment>> {};

}  // namespace pybind11::detail

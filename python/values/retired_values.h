// RetiredValues: what an edit of a record replaced, kept while operations that started earlier may read it.
// Tested by tests/python/test_live_edits.py.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>

#include "tarvo/schema.h"

// A core operation reads records (a schema's tree, a graph, a context) by
// reference, and Python code that the operation calls (a functor, an
// override, a finaliser) may assign a field of one of them meanwhile. The
// assignment goes through here: the old value moves to a holding list, so the
// containers, strings and segments the operation took before keep their
// storage and contents, and it is freed once every operation that started
// before the edit has ended. The edit is seen by the operations that start
// after it. Everything here runs with the interpreter lock held.
namespace tarvo::python {

class RetiredValues {
public:
    // An operation on this thread starts or ends reading records. Only the
    // outermost one of a thread counts: those nested in it end before it does.
    static void operationStarted();
    static void operationEnded();

    // Keeps `value` alive while an operation that started before now runs;
    // lets it go at once when none does. `prepare` is given the kept value
    // before it joins the holding list, where another thread may let it go.
    template <typename T, typename Prepare>
    static void keep(T&& value, Prepare prepare) {
        using Value = std::decay_t<T>;
        if (anyOperationRunning()) {
            auto kept = std::make_shared<Value>(std::forward<T>(value));
            prepare(*kept);
            hold(std::move(kept));
        }
    }

    template <typename T>
    static void keep(T&& value) {
        keep(std::forward<T>(value), [](const std::decay_t<T>&) {});
    }

private:
    static bool anyOperationRunning();
    static void hold(std::shared_ptr<const void> value);
};

namespace retired {

// Moving a value keeps the storage of what it holds where it was, so
// references and iterators into it stay good, with one exception: a walk over
// a std::map ends at the map's end, which in libstdc++ is a node inside the
// map object itself, and it gets there by climbing from the last node to the
// root's parent. Moving the map out makes the root's parent the end of the
// retired map, so a walk that was under way when the field was replaced
// would step past the end it compares with. The root is pointed back at the
// field's end: the walk then stops there, and nothing else ever climbs the
// retired map (destroying it goes down only).
template <typename T>
void endWalksInField(T&, T&) {}

template <typename Key, typename Value, typename Compare, typename Allocator>
void endWalksInField(std::map<Key, Value, Compare, Allocator>& retired,
                     std::map<Key, Value, Compare, Allocator>& field) {
#if defined(__GLIBCXX__)
    if (!retired.empty()) {
        retired.end()._M_node->_M_parent->_M_parent = field.end()._M_node;
    }
#endif
}

// The records that are replaced whole and hold maps of their own.
inline void endWalksInField(TarvoSchemaInfo& retired, TarvoSchemaInfo& field) {
    endWalksInField(retired.functor_aliases, field.functor_aliases);
    endWalksInField(retired.endpoints, field.endpoints);
}

inline void endWalksInField(TarvoConfig& retired, TarvoConfig& field) {
    endWalksInField(retired.global_variables, field.global_variables);
    endWalksInField(retired.functor_variables, field.functor_variables);
    endWalksInField(retired.placeholder_variables, field.placeholder_variables);
}

}  // namespace retired

// Assigns `value` to a record's field, retiring what the field held. The
// value is converted first, so one that fails leaves the field as it was.
template <typename T, typename U>
void replaceField(T& field, U&& value) {
    T replacement(std::forward<U>(value));
    RetiredValues::keep(std::move(field), [&field](T& kept) { retired::endWalksInField(kept, field); });
    field = std::move(replacement);
}

}  // namespace tarvo::python

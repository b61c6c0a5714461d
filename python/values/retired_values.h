// RetiredValues: what an edit of a record replaced, kept while operations that started earlier may read it.
// Tested by tests/python/test_live_edits.py.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

// A core operation reads records (a schema's tree, a graph, a context) by
// reference, and Python code that the operation calls (a functor, an
// override, a finaliser) may assign a field of one of them meanwhile. The
// assignment goes through here: the old value moves to a holding list, so the
// containers, strings and segments the operation took before keep their
// storage and contents, and it is freed once every operation that started
// before the edit has ended. The edit is seen by the operations that start
// after it. Everything here runs with the interpreter lock held.
// A std::map's end() lies in the map object, which is the field, not in the
// nodes that move to the holding list: a loop over a map that may call Python
// walks entries it took beforehand (core/resolvers/map_entries.h), never up
// to an end() it compares with.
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

// Assigns `value` to a record's field, retiring what the field held. The
// value is converted first, so one that fails leaves the field as it was.
template <typename T, typename U>
void replaceField(T& field, U&& value) {
    T replacement(std::forward<U>(value));
    RetiredValues::keep(std::move(field));
    field = std::move(replacement);
}

}  // namespace tarvo::python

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
namespace tarvo::python {

class RetiredValues {
public:
    // An operation on this thread starts or ends reading records. Only the
    // outermost one of a thread counts: those nested in it end before it does.
    static void operationStarted();
    static void operationEnded();

    // Keeps `value` alive while an operation that started before now runs;
    // lets it go at once when none does.
    template <typename T>
    static void keep(T&& value) {
        using Value = std::decay_t<T>;
        if (anyOperationRunning()) {
            hold(std::make_shared<Value>(std::forward<T>(value)));
        }
    }

private:
    static bool anyOperationRunning();
    static void hold(std::shared_ptr<const void> value);
};

// Assigns `value` to a record's field, retiring what the field held.
template <typename T, typename U>
void replaceField(T& field, U&& value) {
    T replacement(std::forward<U>(value));
    RetiredValues::keep(std::move(field));
    field = std::move(replacement);
}

}  // namespace tarvo::python

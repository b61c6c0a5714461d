// RetiredValues: what an edit of a record replaced, kept while operations that started earlier may read it.
// Tested by tests/python/test_live_edits.py.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "values/record_ownership.h"

// A core operation reads records (a schema's tree, a graph, a context) by
// reference, and Python code that the operation calls (a functor, an
// override, a finaliser) may assign a field of one of them meanwhile. The
// assignment goes through here: the old value moves to a holding list, so the
// containers, strings and segments the operation took before keep their
// storage and contents, and it is freed once every operation that started
// before the edit has ended. The edit is seen by the operations that start
// after it. A record that Python alone holds is read by no operation, so
// what its edits replace is freed at once (values/record_ownership.h).
// Everything here runs with the interpreter lock held.
// A std::map's end() lies in the map object, which is the field, not in the
// nodes that move to the holding list: a loop over a map that may call Python
// walks entries it took beforehand (core/resolvers/map_entries.h), never up
// to an end() it compares with.
namespace tarvo::python {

class RetiredValues {
public:
    // An operation starts or ends reading records; the ticket of its start
    // ends it. Only the outermost operation of a thread needs one: those
    // nested in it end before it does. A forked child keeps only the
    // operation of the thread that forked, the one thread it has.
    static std::uint64_t operationStarted();
    static void operationEnded(std::uint64_t ticket);

    // Keeps `value`, about to be replaced in `record`, alive while an
    // operation that started before now runs and may read the record; lets
    // it go with the replacement when none does, or when Python alone holds
    // the record.
    template <typename Record, typename T>
    static void keep(const Record& record, T&& value) {
        if (anyOperationRunning() && !RecordOwnership::heldByPythonAlone(&record, typeid(Record))) {
            hold(std::make_shared<std::decay_t<T>>(std::forward<T>(value)));
        }
    }

private:
    static bool anyOperationRunning();
    static void hold(std::shared_ptr<const void> value);
};

// Assigns `value` to a field of `record`, an object of a bound class,
// retiring what the field held. The value is converted first, so one that
// fails leaves the field as it was.
template <typename Record, typename T, typename U>
void replaceField(const Record& record, T& field, U&& value) {
    T replacement(std::forward<U>(value));
    RetiredValues::keep(record, std::move(field));
    field = std::move(replacement);
}

}  // namespace tarvo::python

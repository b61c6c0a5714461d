// SchemaEdits: the count of in-place edits to built schemas, which tables built from a schema's tree compare.
// Tested by tests/core/resolvers/endpoint_index_test.cpp and tests/python/test_schema_records.py.

#pragma once

#include <cstdint>

#include "tarvo/export.h"

namespace tarvo {

// Built schemas are shared, and their segment trees may be edited in place.
// A table that a resolver builds from a whole tree, too large to compare with
// the tree at each request, notes this count when it is built and is built
// anew once the count has moved. Code that edits the tree of a schema that
// resolvers may already have used calls noteEdit after the edit (the Python
// bindings' setters of segments and schemas do).
class TARVO_API SchemaEdits {
public:
    static void noteEdit() noexcept;
    static std::uint64_t count() noexcept;
};

}  // namespace tarvo

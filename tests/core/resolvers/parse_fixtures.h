// Helpers of the parse walk and segment parsing tests.
#pragma once

#include <any>
#include <cstdlib>
#include <optional>
#include <string>

#include "tarvo/types.h"
#include "tarvo/utils.h"

#include "common/schema_path_scope.h"

namespace tarvo::parse_test {

inline std::string fixtureDir(const std::string& name) {
    return std::string(TARVO_TEST_DATA_DIR) + "/resolvers/read/" + name;
}

// Points TARVO_SCHEMA_PATH at one fixture directory for the life of a test.
class SchemaPathScope : public test_support::SchemaPathScope {
public:
    explicit SchemaPathScope(const std::string& fixture)
        : test_support::SchemaPathScope(fixtureDir(fixture)) {}
};

inline bool has(const Context& context, const std::string& keyPath) {
    return core::getNestedValue(context, keyPath, std::any()).has_value();
}

// The value under a key path as T; throws std::bad_any_cast when it holds another type.
template <typename T>
T valueAt(const Context& context, const std::string& keyPath) {
    return std::any_cast<T>(core::getNestedValue(context, keyPath));
}

inline std::string textAt(const Context& context, const std::string& keyPath) {
    return valueAt<std::string>(context, keyPath);
}

}  // namespace tarvo::parse_test

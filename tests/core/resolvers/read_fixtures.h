#pragma once

#include <any>
#include <cstdlib>
#include <optional>
#include <string>

#include "tarvo/types.h"
#include "tarvo/utils.h"

// Helpers of the location-to-context tests.
namespace tarvo::read_test {

inline std::string fixtureDir(const std::string& name) {
    return std::string(TARVO_TEST_DATA_DIR) + "/resolvers/read/" + name;
}

// Points TARVO_SCHEMA_PATH at one fixture directory for the life of a test.
class SchemaPathScope {
public:
    explicit SchemaPathScope(const std::string& fixture) {
        if (const char* old = std::getenv("TARVO_SCHEMA_PATH")) previous_ = old;
        setenv("TARVO_SCHEMA_PATH", fixtureDir(fixture).c_str(), 1);
    }
    ~SchemaPathScope() {
        if (previous_) {
            setenv("TARVO_SCHEMA_PATH", previous_->c_str(), 1);
        } else {
            unsetenv("TARVO_SCHEMA_PATH");
        }
    }
    SchemaPathScope(const SchemaPathScope&) = delete;
    SchemaPathScope& operator=(const SchemaPathScope&) = delete;

private:
    std::optional<std::string> previous_;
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

}  // namespace tarvo::read_test

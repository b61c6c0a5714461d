#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tarvo::test_support {

// Sets TARVO_SCHEMA_PATH (or unsets it) for the life of a test and restores the
// earlier value afterwards.
class SchemaPathScope {
public:
    explicit SchemaPathScope(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("TARVO_SCHEMA_PATH")) previous_ = old;
        assign(value);
    }
    ~SchemaPathScope() { assign(previous_); }
    SchemaPathScope(const SchemaPathScope&) = delete;
    SchemaPathScope& operator=(const SchemaPathScope&) = delete;

private:
    static void assign(const std::optional<std::string>& value) {
        if (value) {
            setenv("TARVO_SCHEMA_PATH", value->c_str(), 1);
        } else {
            unsetenv("TARVO_SCHEMA_PATH");
        }
    }

    std::optional<std::string> previous_;
};

}  // namespace tarvo::test_support

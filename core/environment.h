// Environment: the process's environment variables, the one place the core reads them.
// Tested by tests/core/utils_test.cpp and tests/core/schema/file_schema_loader_test.cpp.

#pragma once

#include <string>
#include <unordered_map>

namespace tarvo::core {

// The variables by name. A name never holds '=' or NUL: the entry "A=b=c" is
// the variable A with the value "b=c".
using EnvironmentCopy = std::unordered_map<std::string, std::string>;

// Whether some environment variable could have this name.
bool isEnvironmentName(const std::string& name);

// The value of a variable as it is now; null when it is unset or when no
// variable can have that name.
const char* environmentValue(const std::string& name);

// Every variable as it is now. Reading the environment is not safe while
// another thread may change it, so work that runs beside other threads takes
// this copy first.
EnvironmentCopy environmentNow();

}  // namespace tarvo::core

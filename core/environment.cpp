// Environment: the process's environment variables, the one place the core reads them.
// Tested by tests/core/utils_test.cpp and tests/core/schema/file_schema_loader_test.cpp.

#include "environment.h"

#include <cstdlib>

#ifdef __APPLE__
#include <crt_externs.h>
#else
extern char** environ;
#endif

namespace tarvo::core {
namespace {

// A shared library on macOS cannot link against `environ`, which only a
// program has; the C library hands it out there instead.
char** environmentEntries() {
#ifdef __APPLE__
    return *_NSGetEnviron();
#else
    return environ;
#endif
}

}  // namespace

bool isEnvironmentName(const std::string& name) {
    return name.find('=') == std::string::npos && name.find('\0') == std::string::npos;
}

const char* environmentValue(const std::string& name) {
    return isEnvironmentName(name) ? std::getenv(name.c_str()) : nullptr;
}

EnvironmentCopy environmentNow() {
    EnvironmentCopy copy;
    for (char** entry = environmentEntries(); entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        // The first entry of a name is the one getenv finds.
        if (equals != std::string::npos) copy.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return copy;
}

}  // namespace tarvo::core

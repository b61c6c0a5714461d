// KnownLoggers: the loggers getLogger has handed out, found by name without a lock.
// Tested by tests/core/logging_test.cpp and tests/core/region_log_test.cpp.

#pragma once

#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace tarvo::core {

// The loggers handed out so far, newest first: the ones a thread inside a
// region is given, where the logging library's registry cannot be asked.
// Entries are added under the caller's creation lock and never changed or
// freed, so a look-up takes no lock and reads nothing that exit destroys: a
// thread inside a region may look a logger up while the process exits or forks.
class KnownLoggers {
public:
    struct Entry {
        std::string name;
        std::shared_ptr<spdlog::logger> logger;
        const Entry* older;
    };

    // The newest entry remembered under `name`, or null.
    static const Entry* find(const std::string& name);

    // Makes `logger`, registered under its name, the newest entry of that
    // name unless it is already.
    static std::shared_ptr<spdlog::logger> remember(std::shared_ptr<spdlog::logger> logger);

    // Whether exit has begun to destroy the logging library's registry, which
    // must not be asked from then on.
    static bool registryClosed();
};

}  // namespace tarvo::core

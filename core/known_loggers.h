// KnownLoggers: the loggers getLogger has handed out, found by name without a lock, each noticing its drop.
// Tested by tests/core/logging_test.cpp and tests/core/region_log_test.cpp.

#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace tarvo::core {

// The loggers handed out so far, newest first. Entries are added under the
// caller's creation lock and never changed (but for their flag) or freed, so
// a look-up takes no lock and reads nothing that exit destroys: a thread
// inside a region may look a logger up while the process exits or forks.
//
// The logging library's registry holds each remembered logger through a
// reference that its entry's flag watches, so that a look-up outside regions
// learns, with one atomic load, that the registry has let go of the logger
// (spdlog::drop) and that the registry is to be asked again.
class KnownLoggers {
public:
    struct Entry {
        std::string name;
        std::shared_ptr<spdlog::logger> logger;
        const Entry* older;
        std::atomic<bool> dropped{false};

        // Whether the registry still holds `logger`. At exit the registry
        // lets every logger go, which does not count as a drop.
        bool registered() const { return !dropped.load(std::memory_order_acquire); }
    };

    // The newest entry remembered under `name`, or null.
    static const Entry* find(const std::string& name);

    // Registers `logger`, made by the caller, under its name and remembers it.
    // The name must not be registered yet.
    static std::shared_ptr<spdlog::logger> remember(std::shared_ptr<spdlog::logger> logger);

    // Remembers `logger`, which someone else registered under its name, and
    // puts the watched reference to it in the registry in place of theirs.
    static std::shared_ptr<spdlog::logger> adopt(std::shared_ptr<spdlog::logger> logger);

private:
    static std::shared_ptr<spdlog::logger> publish(std::shared_ptr<spdlog::logger> logger, bool adopted);
};

}  // namespace tarvo::core

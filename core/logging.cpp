// The named loggers and the process-wide verbosity that sets their level and pattern.
// Tested by tests/core/logging_test.cpp and tests/core/region_log_test.cpp.

#include "tarvo/logging.h"

#include <atomic>
#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "core_logger.h"
#include "region_log.h"

namespace tarvo {
namespace {

std::mutex verbosityMutex;
// Read without the mutex where no lock may be taken (inside a region).
std::atomic<Verbosity> currentVerbosity{Verbosity::Quiet};

bool isExpressionLogger(const std::string& name) {
    return name == "tarvo.expression_parser" || name == "tarvo.expression_evaluator";
}

// The expression parser and evaluator log one step less than the other components.
spdlog::level::level_enum levelFor(Verbosity verbosity, const std::string& name) {
    using spdlog::level::level_enum;
    const bool expression = isExpressionLogger(name);
    switch (verbosity) {
        case Verbosity::Info: return expression ? level_enum::warn : level_enum::info;
        case Verbosity::Flow: return expression ? level_enum::info : level_enum::debug;
        case Verbosity::Detail: return level_enum::debug;
        case Verbosity::Trace: return level_enum::trace;
        default: return level_enum::off;
    }
}

const char* patternFor(Verbosity verbosity) {
    const int value = static_cast<int>(verbosity);
    if (value < static_cast<int>(Verbosity::Flow)) return "%v";
    if (value < static_cast<int>(Verbosity::Trace)) return "%l: %v";
    return "%n:%l: %v";
}

// The loggers handed out so far, newest first. Entries are added under the
// creation mutex and never changed or freed, so a look-up takes no lock and
// reads nothing that exit destroys: a thread inside a region may look a
// logger up while the process exits or forks.
struct KnownLogger {
    std::string name;
    std::shared_ptr<spdlog::logger> logger;
    const KnownLogger* older;
};
std::atomic<const KnownLogger*> newestKnownLogger{nullptr};

std::shared_ptr<spdlog::logger> knownLogger(const std::string& name) {
    for (const KnownLogger* known = newestKnownLogger.load(std::memory_order_acquire); known != nullptr;
         known = known->older) {
        if (known->name == name) return known->logger;
    }
    return nullptr;
}

std::shared_ptr<spdlog::logger> remember(const std::string& name, std::shared_ptr<spdlog::logger> logger) {
    newestKnownLogger.store(new KnownLogger{name, logger, newestKnownLogger.load(std::memory_order_relaxed)},
                            std::memory_order_release);
    return logger;
}

std::shared_ptr<spdlog::logger> makeConsoleLogger(const std::string& name) {
    const Verbosity verbosity = getVerbosity();
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    auto logger = std::make_shared<core::CoreLogger>(name, std::move(sink));
    logger->set_level(levelFor(verbosity, name));
    logger->set_pattern(patternFor(verbosity), spdlog::pattern_time_type::local);
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace

void setVerbosity(Verbosity verbosity) {
    std::lock_guard<std::mutex> lock(verbosityMutex);
    currentVerbosity.store(verbosity);
    spdlog::apply_all([verbosity](const std::shared_ptr<spdlog::logger>& logger) {
        logger->set_level(levelFor(verbosity, logger->name()));
    });
}

void setVerbosity(int verbosity) {
    if (verbosity < static_cast<int>(Verbosity::Quiet) ||
        verbosity > static_cast<int>(Verbosity::Trace)) {
        return;
    }
    setVerbosity(static_cast<Verbosity>(verbosity));
}

Verbosity getVerbosity() { return currentVerbosity.load(); }

namespace core {

std::shared_ptr<spdlog::logger> getLogger(const std::string& name) {
    if (auto known = knownLogger(name)) return known;
    // Inside a region the console logger cannot be made (that takes the
    // logging library's locks); the region keeps a stand-in until it ends.
    if (RegionLog* region = RegionLog::current()) return region->standIn(name, levelFor(getVerbosity(), name));
    // Creation is serialised so that concurrent first callers all receive the one
    // logger, already configured, instead of a failed second registration.
    static std::mutex creationMutex;
    std::lock_guard<std::mutex> lock(creationMutex);
    if (auto known = knownLogger(name)) return known;
    // A logger of that name registered by someone else is the one to use.
    if (auto registered = spdlog::get(name)) return remember(name, std::move(registered));
    return remember(name, makeConsoleLogger(name));
}

}  // namespace core
}  // namespace tarvo

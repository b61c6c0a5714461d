// The named loggers and the process-wide verbosity that sets their level and pattern.
// Tested by tests/core/logging_test.cpp and tests/core/region_log_test.cpp.

#include "tarvo/logging.h"

#include <atomic>
#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "core_logger.h"
#include "known_loggers.h"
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

std::shared_ptr<spdlog::logger> makeConsoleLogger(const std::string& name) {
    const Verbosity verbosity = getVerbosity();
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    auto logger = std::make_shared<core::CoreLogger>(name, std::move(sink));
    logger->set_level(levelFor(verbosity, name));
    logger->set_pattern(patternFor(verbosity), spdlog::pattern_time_type::local);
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

namespace {

// Inside a region the registry cannot be asked (that takes the logging
// library's locks): the list is used as it is, dropped loggers and all, and a
// name not in it gets a stand-in kept by the region.
std::shared_ptr<spdlog::logger> loggerInRegion(RegionLog& region, const std::string& name) {
    if (const KnownLoggers::Entry* known = KnownLoggers::find(name)) return known->logger;
    return region.standIn(name, levelFor(getVerbosity(), name));
}

// While exit destroys the registry: the loggers known by then, and a console
// logger of nobody's for a name asked for the first time.
std::shared_ptr<spdlog::logger> loggerAfterRegistry(const std::string& name) {
    if (const KnownLoggers::Entry* known = KnownLoggers::find(name)) return known->logger;
    return makeConsoleLogger(name);
}

// Creation is serialised so that concurrent first callers all receive the one
// logger, already configured, instead of a failed second registration.
std::mutex creationMutex;

std::shared_ptr<spdlog::logger> rememberRegistered(std::shared_ptr<spdlog::logger> registered) {
    const KnownLoggers::Entry* known = KnownLoggers::find(registered->name());
    if (known != nullptr && known->logger == registered) return registered;
    std::lock_guard<std::mutex> lock(creationMutex);
    return KnownLoggers::remember(std::move(registered));
}

std::shared_ptr<spdlog::logger> registerNew(const std::string& name) {
    std::lock_guard<std::mutex> lock(creationMutex);
    if (auto registered = spdlog::get(name)) return KnownLoggers::remember(std::move(registered));
    auto logger = makeConsoleLogger(name);
    spdlog::register_logger(logger);
    return KnownLoggers::remember(std::move(logger));
}

}  // namespace

// The registry is asked on every call outside regions: whoever holds a copy of
// a logger it has let go of (spdlog::drop), the name belongs to the logger
// registered under it now.
std::shared_ptr<spdlog::logger> getLogger(const std::string& name) {
    if (RegionLog* region = RegionLog::current()) return loggerInRegion(*region, name);
    if (KnownLoggers::registryClosed()) return loggerAfterRegistry(name);
    if (auto registered = spdlog::get(name)) return rememberRegistered(std::move(registered));
    return registerNew(name);
}

}  // namespace core
}  // namespace tarvo

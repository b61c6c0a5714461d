// The named loggers and the process-wide verbosity that sets their level and pattern.
// Tested by tests/core/logging_test.cpp.

#include "tarvo/logging.h"

#include <mutex>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace tarvo {
namespace {

std::mutex verbosityMutex;
Verbosity currentVerbosity = Verbosity::Quiet;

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

}  // namespace

void setVerbosity(Verbosity verbosity) {
    std::lock_guard<std::mutex> lock(verbosityMutex);
    currentVerbosity = verbosity;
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

Verbosity getVerbosity() {
    std::lock_guard<std::mutex> lock(verbosityMutex);
    return currentVerbosity;
}

namespace core {

std::shared_ptr<spdlog::logger> getLogger(const std::string& name) {
    if (auto existing = spdlog::get(name)) return existing;
    // Creation is serialised so that concurrent first callers all receive the one
    // logger, already configured, instead of a failed second registration.
    static std::mutex creationMutex;
    std::lock_guard<std::mutex> lock(creationMutex);
    if (auto existing = spdlog::get(name)) return existing;
    const Verbosity verbosity = getVerbosity();
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
    logger->set_level(levelFor(verbosity, name));
    logger->set_pattern(patternFor(verbosity), spdlog::pattern_time_type::local);
    spdlog::register_logger(logger);
    return logger;
}

}  // namespace core
}  // namespace tarvo

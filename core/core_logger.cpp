// CoreLogger: the logger class of every logger the core hands out; inside a region its lines wait for the region's end.
// Tested by tests/core/region_log_test.cpp.

#include "core_logger.h"

#include "known_loggers.h"
#include "region_log.h"
#include "tarvo/logging.h"

namespace tarvo::core {

CoreLogger::CoreLogger(std::string name, spdlog::sink_ptr sink)
    : spdlog::logger(std::move(name), std::move(sink)), standIn_(false) {}

CoreLogger::CoreLogger(std::string name) : spdlog::logger(std::move(name)), standIn_(true) {}

std::shared_ptr<CoreLogger> CoreLogger::standIn(std::string name, spdlog::level::level_enum level) {
    std::shared_ptr<CoreLogger> logger(new CoreLogger(std::move(name)));
    logger->set_level(level);
    return logger;
}

void CoreLogger::followNamedLogger() {
    getLogger(name());
    set_level(spdlog::level::trace);
}

void CoreLogger::sink_it_(const spdlog::details::log_msg& message) {
    RegionLog* region = RegionLog::current();
    if (!standIn_) {
        if (region != nullptr) {
            region->record(message);
        } else {
            spdlog::logger::sink_it_(message);
        }
    } else if (region != nullptr) {
        if (namedLoggerTakes(message.level)) region->record(message);
    } else {
        getLogger(name())->log(message.level, message.payload);
    }
}

void CoreLogger::flush_() {
    if (RegionLog::current() != nullptr) return;
    if (standIn_) {
        getLogger(name())->flush();
    } else {
        spdlog::logger::flush_();
    }
}

// Inside a region only the list can say which logger has the name: lines it
// would refuse are not kept for the region's end, where it filters them anyway.
bool CoreLogger::namedLoggerTakes(spdlog::level::level_enum level) const {
    const KnownLoggers::Entry* named = KnownLoggers::find(name());
    return named == nullptr || named->logger->should_log(level);
}

}  // namespace tarvo::core

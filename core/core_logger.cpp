// CoreLogger: the logger class of every logger the core hands out; inside a region its lines wait for the region's end.
// Tested by tests/core/region_log_test.cpp.

#include "core_logger.h"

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

void CoreLogger::sink_it_(const spdlog::details::log_msg& message) {
    if (RegionLog* region = RegionLog::current()) {
        region->record(message);
    } else if (standIn_) {
        getLogger(name())->log(message.level, message.payload);
    } else {
        spdlog::logger::sink_it_(message);
    }
}

void CoreLogger::flush_() {
    if (RegionLog::current() == nullptr && !standIn_) spdlog::logger::flush_();
}

}  // namespace tarvo::core

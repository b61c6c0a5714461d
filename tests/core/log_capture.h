// LogCapture: one named logger routed into a buffer for a test's assertions.

#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "tarvo/logging.h"

namespace tarvo::testing {

// Routes one named logger into a buffer at trace level for the lifetime of the
// object, then restores its sinks and level. Lines read "level: message".
class LogCapture {
public:
    explicit LogCapture(const std::string& loggerName)
        : logger_(core::getLogger(loggerName)),
          savedSinks_(logger_->sinks()),
          savedLevel_(logger_->level()) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(stream_);
        sink->set_pattern("%l: %v");
        logger_->sinks() = {sink};
        logger_->set_level(spdlog::level::trace);
    }

    ~LogCapture() {
        logger_->sinks() = savedSinks_;
        logger_->set_level(savedLevel_);
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream input(stream_.str());
        for (std::string line; std::getline(input, line);) result.push_back(line);
        return result;
    }

    int count(const std::string& line) const {
        int found = 0;
        for (const auto& each : lines()) found += each == line ? 1 : 0;
        return found;
    }

private:
    std::shared_ptr<spdlog::logger> logger_;
    std::ostringstream stream_;
    std::vector<spdlog::sink_ptr> savedSinks_;
    spdlog::level::level_enum savedLevel_;
};

}  // namespace tarvo::testing

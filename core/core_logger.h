// CoreLogger: the logger class of every logger the core hands out; inside a region its lines wait for the region's end.
// Tested by tests/core/region_log_test.cpp.

#pragma once

#include <memory>
#include <string>

#include <spdlog/logger.h>

namespace tarvo::core {

// Writes to its sinks, except on a thread inside a BlockingWork region, where
// a line goes to the region's log instead and no lock of the logging library
// is taken (see RegionLog).
class CoreLogger : public spdlog::logger {
public:
    CoreLogger(std::string name, spdlog::sink_ptr sink);

    // A logger first asked for inside a region, where the console logger of
    // that name cannot be made: it has no sinks, and outside regions hands its
    // lines to the logger that getLogger gives for its name.
    static std::shared_ptr<CoreLogger> standIn(std::string name, spdlog::level::level_enum level);

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override;

private:
    explicit CoreLogger(std::string name);

    const bool standIn_;
};

}  // namespace tarvo::core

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
    // lines to the logger that getLogger gives for its name. Until its region
    // ends it filters with `level`, the verbosity's of its making.
    static std::shared_ptr<CoreLogger> standIn(std::string name, spdlog::level::level_enum level);

    // Called on a stand-in, outside regions, once its region has ended: makes
    // the logger of its name if need be, and from then on lets that logger's
    // level decide (as setVerbosity, set_log_level or anyone else sets it),
    // since the level of a logger a caller keeps is reached by nobody. Its
    // own level stays at trace, and every line is formatted before it is
    // filtered.
    void followNamedLogger();

protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override;

private:
    explicit CoreLogger(std::string name);
    bool namedLoggerTakes(spdlog::level::level_enum level) const;

    const bool standIn_;
};

}  // namespace tarvo::core

// RegionLog: the log lines written inside a BlockingWork region, kept until the region ends.
// Tested by tests/core/region_log_test.cpp and tests/python/test_region_exit_fork.py.

#pragma once

#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

namespace tarvo::core {

class CoreLogger;

// Inside a region the host may have let its lock go, and the process may exit
// or fork while the thread is still there. Writing a line to the console takes
// the logging library's locks, and looking a logger up by name reads its
// registry: exit destroys both, and a fork may leave a lock held for good in
// the child. So a region's lines are kept here, owned by the region, and
// written in order once it has ended and the host's lock is back. A region
// that never ends (its thread parked at exit) writes nothing.
class RegionLog {
public:
    // Opens a log for a region starting on this thread, inside the one open
    // already, if any.
    static RegionLog* open();
    // Closes the innermost log of this thread, which `log` is: its lines go
    // to the enclosing log, or are written when there is none.
    static void close(RegionLog* log) noexcept;
    // The innermost open log of this thread; null outside regions.
    static RegionLog* current();

    void record(const spdlog::details::log_msg& message);
    // The region's stand-in for a logger that does not exist yet (see
    // CoreLogger::standIn), made on first use with `level`, kept until the
    // outermost region ends, where it starts following the logger of its name.
    std::shared_ptr<spdlog::logger> standIn(const std::string& name, spdlog::level::level_enum level);

    RegionLog(const RegionLog&) = delete;
    RegionLog& operator=(const RegionLog&) = delete;

private:
    struct Line {
        std::string logger;
        spdlog::level::level_enum level;
        std::string text;
    };

    explicit RegionLog(RegionLog* outer) : outer_(outer) {}
    ~RegionLog() = default;
    void handOverTo(RegionLog& outer);
    void write() const;
    void followNamedLoggers() const;

    RegionLog* const outer_;
    std::vector<Line> lines_;
    std::vector<std::shared_ptr<CoreLogger>> standIns_;
};

}  // namespace tarvo::core

// RegionLog: the log lines written inside a BlockingWork region, kept until the region ends.
// Tested by tests/core/region_log_test.cpp and tests/python/test_region_exit_fork.py.

#include "region_log.h"

#include <iterator>

#include "core_logger.h"
#include "tarvo/logging.h"

namespace tarvo::core {
namespace {

// A plain pointer: nothing for exit to destroy under a thread still inside.
thread_local RegionLog* innermost = nullptr;

}  // namespace

RegionLog* RegionLog::open() {
    innermost = new RegionLog(innermost);
    return innermost;
}

void RegionLog::close(RegionLog* log) noexcept {
    innermost = log->outer_;
    try {
        if (log->outer_ != nullptr) {
            log->handOverTo(*log->outer_);
        } else {
            log->write();
        }
    } catch (...) {
        // Lines that cannot be kept or written are lost; the work they describe is not.
    }
    try {
        if (log->outer_ == nullptr) log->followNamedLoggers();
    } catch (...) {
        // A stand-in left as it is keeps forwarding, filtered by its level.
    }
    delete log;
}

RegionLog* RegionLog::current() { return innermost; }

void RegionLog::record(const spdlog::details::log_msg& message) {
    lines_.push_back(Line{std::string(message.logger_name.data(), message.logger_name.size()), message.level,
                          std::string(message.payload.data(), message.payload.size())});
}

// The lock is not back before the outer region ends.
void RegionLog::handOverTo(RegionLog& outer) {
    outer.lines_.insert(outer.lines_.end(), std::make_move_iterator(lines_.begin()),
                        std::make_move_iterator(lines_.end()));
    outer.standIns_.insert(outer.standIns_.end(), standIns_.begin(), standIns_.end());
}

std::shared_ptr<spdlog::logger> RegionLog::standIn(const std::string& name, spdlog::level::level_enum level) {
    for (const RegionLog* log = this; log != nullptr; log = log->outer_) {
        for (const auto& logger : log->standIns_) {
            if (logger->name() == name) return logger;
        }
    }
    standIns_.push_back(CoreLogger::standIn(name, level));
    return standIns_.back();
}

// Each line goes through its named logger as it stands now, which filters and
// formats it as if it had been written when recorded.
void RegionLog::write() const {
    for (const Line& line : lines_) {
        getLogger(line.logger)->log(line.level, spdlog::string_view_t(line.text.data(), line.text.size()));
    }
}

// Its name is known from now on, so later regions are handed the named
// logger itself; a stand-in a caller keeps goes on forwarding to it.
void RegionLog::followNamedLoggers() const {
    for (const auto& logger : standIns_) logger->followNamedLogger();
}

}  // namespace tarvo::core

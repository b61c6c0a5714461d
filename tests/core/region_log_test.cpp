// Tests RegionLog and CoreLogger: with a host's hooks, what the core logs inside a
// BlockingWork scope reaches the sinks only once the scope has ended, in order.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "core/log_capture.h"
#include "region_log.h"
#include "tarvo/blocking_work.h"
#include "tarvo/logging.h"

namespace tarvo {
namespace {

// What the capture held each time a scope's `leave` ran: the host's lock is
// still let go there, so nothing may have been written yet.
testing::LogCapture* capture = nullptr;
std::vector<std::size_t> linesSeenAtLeave;

// Loggers live for the process: a test that needs a name nobody asked for yet
// gets a new one on each run (--gtest_repeat).
std::string freshName(const std::string& stem) {
    static int runs = 0;
    return stem + "." + std::to_string(++runs);
}

void* enterScope() { return &linesSeenAtLeave; }
void leaveScope(void*) { linesSeenAtLeave.push_back(capture->lines().size()); }

class RegionLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        capture = &capture_;
        linesSeenAtLeave.clear();
        BlockingWork::setHooks({&enterScope, &leaveScope});
    }
    void TearDown() override {
        BlockingWork::setHooks({});
        capture = nullptr;
    }

    static std::shared_ptr<spdlog::logger> logger() { return core::getLogger("tarvo.test.region"); }

    testing::LogCapture capture_{"tarvo.test.region"};
};

TEST_F(RegionLogTest, LinesInsideAScopeAreWrittenAfterItInOrder) {
    logger()->info("before");
    {
        const BlockingWork outer;
        logger()->info("outer {}", 1);
        {
            const BlockingWork inner;
            logger()->warn("inner {}", 2);
        }
        logger()->debug("outer {}", 3);
        logger()->trace("{} braces {{}} stay as written", "x");
    }
    logger()->info("after");
    EXPECT_EQ(capture_.lines(),
              (std::vector<std::string>{"info: before", "info: outer 1", "warning: inner 2", "debug: outer 3",
                                        "trace: x braces {} stay as written", "info: after"}));
    // The inner scope's lines wait for the outer one: the lock is back only then.
    EXPECT_EQ(linesSeenAtLeave, (std::vector<std::size_t>{1, 1}));
}

TEST_F(RegionLogTest, LevelsFilterInsideAScopeAsOutside) {
    logger()->set_level(spdlog::level::warn);
    {
        const BlockingWork scope;
        logger()->info("dropped");
        logger()->error("kept");
    }
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{"error: kept"});
}

// A name first asked for inside a scope gets a stand-in there, which a caller
// may keep: its lines go to the logger of that name once outside.
TEST_F(RegionLogTest, ALoggerFirstAskedForInsideAScopeWritesThroughItsNamedLogger) {
    const std::string name = freshName("tarvo.test.region_first");
    setVerbosity(Verbosity::Trace);
    std::shared_ptr<spdlog::logger> kept;
    {
        const BlockingWork scope;
        kept = core::getLogger(name);
        EXPECT_EQ(core::getLogger(name), kept);
        {
            const BlockingWork inner;
            EXPECT_EQ(core::getLogger(name), kept);
        }
        kept->info("inside");
    }
    testing::LogCapture named(name);
    EXPECT_NE(core::getLogger(name), kept);
    kept->info("outside");
    {
        const BlockingWork scope;
        EXPECT_NE(core::getLogger(name), kept);
        kept->info("inside again");
        EXPECT_EQ(named.lines().size(), 1U);
    }
    setVerbosity(Verbosity::Quiet);
    EXPECT_EQ(named.lines(), (std::vector<std::string>{"info: outside", "info: inside again"}));
}

// Nobody reaches the level of a stand-in a caller keeps: once its scope has
// ended, the level of its named logger decides, whoever sets it.
TEST_F(RegionLogTest, AKeptStandInFollowsTheLevelOfItsNamedLogger) {
    const std::string name = freshName("tarvo.test.region_kept");
    setVerbosity(Verbosity::Quiet);
    std::shared_ptr<spdlog::logger> kept;
    {
        const BlockingWork scope;
        kept = core::getLogger(name);
        kept->error("while quiet");
    }
    EXPECT_NE(spdlog::get(name), nullptr);  // later scopes are handed the named logger itself
    testing::LogCapture named(name);
    setVerbosity(Verbosity::Info);
    kept->debug("below info");
    kept->info("at info");
    spdlog::set_level(spdlog::level::debug);  // what the module's set_log_level does
    kept->debug("at debug");
    {
        const BlockingWork scope;
        kept->trace("below debug, inside");
        kept->debug("at debug, inside");
    }
    setVerbosity(Verbosity::Quiet);
    kept->error("quiet again");
    EXPECT_EQ(named.lines(),
              (std::vector<std::string>{"info: at info", "debug: at debug", "debug: at debug, inside"}));
    spdlog::set_level(spdlog::level::info);  // the library's own default for loggers it makes later
    setVerbosity(Verbosity::Quiet);
}

// Inside a scope the registry cannot be asked, so the dropped logger is still
// handed out there; its lines reach the logger registered in its place.
TEST_F(RegionLogTest, LinesOfADroppedLoggerReachTheOneRegisteredInItsPlace) {
    const std::string name = freshName("tarvo.test.region_dropped");
    setVerbosity(Verbosity::Info);
    const auto ours = core::getLogger(name);
    spdlog::drop(name);
    std::ostringstream written;
    auto theirs = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::ostream_sink_st>(written));
    theirs->set_pattern("%l: %v");
    spdlog::register_logger(theirs);
    {
        const BlockingWork scope;
        EXPECT_EQ(core::getLogger(name), ours);
        core::getLogger(name)->info("inside");
    }
    EXPECT_EQ(core::getLogger(name), theirs);
    EXPECT_EQ(written.str(), "info: inside\n");
    setVerbosity(Verbosity::Quiet);
    spdlog::drop(name);
}

TEST(RegionLogWithoutHooksTest, ScopesWriteAtOnceAndRecordNothing) {
    testing::LogCapture capture("tarvo.test.region_unhooked");
    const BlockingWork scope;
    EXPECT_EQ(core::RegionLog::current(), nullptr);
    core::getLogger("tarvo.test.region_unhooked")->info("now");
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"info: now"});
}

}  // namespace
}  // namespace tarvo

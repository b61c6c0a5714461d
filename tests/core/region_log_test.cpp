// Tests RegionLog and CoreLogger: with a host's hooks, what the core logs inside a
// BlockingWork scope reaches the sinks only once the scope has ended, in order.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
    setVerbosity(Verbosity::Trace);
    std::shared_ptr<spdlog::logger> kept;
    {
        const BlockingWork scope;
        kept = core::getLogger("tarvo.test.region_first");
        EXPECT_EQ(core::getLogger("tarvo.test.region_first"), kept);
        kept->info("inside");
    }
    testing::LogCapture named("tarvo.test.region_first");
    EXPECT_NE(core::getLogger("tarvo.test.region_first"), kept);
    kept->info("outside");
    {
        const BlockingWork scope;
        kept->info("inside again");
        EXPECT_EQ(named.lines().size(), 1U);
    }
    setVerbosity(Verbosity::Quiet);
    EXPECT_EQ(named.lines(), (std::vector<std::string>{"info: outside", "info: inside again"}));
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

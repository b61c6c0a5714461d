// Tests the named loggers and the verbosity table.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "tarvo/logging.h"

namespace tarvo {
namespace {

using spdlog::level::level_enum;

// Each test uses logger names of its own, since loggers live for the process.
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override { setVerbosity(Verbosity::Quiet); }
    void TearDown() override { setVerbosity(Verbosity::Quiet); }

    // The pattern a logger was created with, seen through what it writes to
    // standard output (no colour codes there, since it is not a terminal).
    static std::string render(const std::shared_ptr<spdlog::logger>& logger) {
        ::testing::internal::CaptureStdout();
        logger->warn("msg");
        logger->flush();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(LoggingTest, LevelTable) {
    struct Row {
        Verbosity verbosity;
        level_enum expression;
        level_enum other;
    };
    const std::vector<Row> rows = {
        {Verbosity::Quiet, level_enum::off, level_enum::off},
        {Verbosity::Info, level_enum::warn, level_enum::info},
        {Verbosity::Flow, level_enum::info, level_enum::debug},
        {Verbosity::Detail, level_enum::debug, level_enum::debug},
        {Verbosity::Trace, level_enum::trace, level_enum::trace},
        {static_cast<Verbosity>(7), level_enum::off, level_enum::off},
    };
    auto parser = core::getLogger("tarvo.expression_parser");
    auto evaluator = core::getLogger("tarvo.expression_evaluator");
    auto other = core::getLogger("tarvo.test.levels");
    for (const Row& row : rows) {
        setVerbosity(row.verbosity);
        EXPECT_EQ(parser->level(), row.expression);
        EXPECT_EQ(evaluator->level(), row.expression);
        EXPECT_EQ(other->level(), row.other);
    }
}

TEST_F(LoggingTest, NewLoggerTakesLevelAndPatternOfTheMoment) {
    setVerbosity(Verbosity::Info);
    auto quiet = core::getLogger("tarvo.test.info_created");
    EXPECT_EQ(quiet->level(), level_enum::info);
    EXPECT_EQ(render(quiet), "msg\n");

    setVerbosity(Verbosity::Trace);
    EXPECT_EQ(quiet->level(), level_enum::trace);
    EXPECT_EQ(render(quiet), "msg\n");  // the pattern stays as created

    auto traced = core::getLogger("tarvo.test.trace_created");
    EXPECT_EQ(render(traced), "tarvo.test.trace_created:warning: msg\n");

    setVerbosity(Verbosity::Flow);
    EXPECT_EQ(render(core::getLogger("tarvo.test.flow_created")), "warning: msg\n");
}

TEST_F(LoggingTest, ExistingLoggerIsReturnedUnchanged) {
    auto first = core::getLogger("tarvo.test.same");
    EXPECT_EQ(core::getLogger("tarvo.test.same"), first);
}

TEST_F(LoggingTest, IntegerVerbosityOutsideRangeIsIgnored) {
    setVerbosity(2);
    EXPECT_EQ(getVerbosity(), Verbosity::Flow);
    setVerbosity(5);
    setVerbosity(-1);
    EXPECT_EQ(getVerbosity(), Verbosity::Flow);
}

TEST_F(LoggingTest, QuietSilencesForeignLoggersToo) {
    auto foreign = spdlog::stdout_logger_mt("foreign.test.logger");
    foreign->set_level(level_enum::info);
    setVerbosity(Verbosity::Quiet);
    EXPECT_EQ(foreign->level(), level_enum::off);
    spdlog::drop("foreign.test.logger");
}

// The logger of a name is the one the registry holds: after a drop, the next
// look-up makes a new one or takes the one registered in its place, and so on
// for every later drop.
TEST_F(LoggingTest, ADroppedLoggerGivesWayToTheOneRegisteredNext) {
    const std::string name = "tarvo.test.dropped";
    const auto ours = core::getLogger(name);
    spdlog::drop(name);
    const auto remade = core::getLogger(name);
    EXPECT_NE(remade, ours);
    EXPECT_EQ(spdlog::get(name), remade);
    EXPECT_EQ(core::getLogger(name), remade);

    for (int replacement = 0; replacement < 2; ++replacement) {
        spdlog::drop(name);
        const auto theirs = std::make_shared<spdlog::logger>(name);
        spdlog::register_logger(theirs);
        EXPECT_EQ(core::getLogger(name), theirs);
        EXPECT_EQ(spdlog::get(name), theirs);
        setVerbosity(Verbosity::Info);
        EXPECT_EQ(theirs->level(), level_enum::info);
        setVerbosity(Verbosity::Quiet);
    }
    spdlog::drop(name);
}

// An application that keeps a copy of a logger (spdlog::get) does not keep the
// name for it: once the registry lets go of it, the name goes to the logger
// registered next, or to a new one.
TEST_F(LoggingTest, ALoggerTheRegistryLetGoOfIsNotHandedOutThoughACopyIsHeld) {
    const auto defaultLogger = spdlog::default_logger();
    struct Row {
        const char* what;
        bool applicationsFirst;
        bool dropAll;
        bool anotherRegistered;
    };
    const std::vector<Row> rows = {
        {"drop", false, false, false},
        {"drop, then the application registers its own", false, false, true},
        {"drop_all", false, true, false},
        {"the application's own, then drop, then another of its own", true, false, true},
        {"the application's own, then drop_all", true, true, false},
    };
    int rowNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "tarvo.test.held_copy." + std::to_string(rowNumber++);
        if (row.applicationsFirst) spdlog::register_logger(std::make_shared<spdlog::logger>(name));
        const spdlog::logger* registeredFirst = spdlog::get(name).get();
        const spdlog::logger* first = core::getLogger(name).get();
        if (row.applicationsFirst) {
            EXPECT_EQ(first, registeredFirst);
        }
        EXPECT_EQ(spdlog::get(name).get(), first);
        const auto kept = spdlog::get(name);
        if (row.dropAll) {
            spdlog::drop_all();
            spdlog::set_default_logger(defaultLogger);
        } else {
            spdlog::drop(name);
        }
        std::shared_ptr<spdlog::logger> theirs;
        if (row.anotherRegistered) {
            theirs = std::make_shared<spdlog::logger>(name);
            spdlog::register_logger(theirs);
        }
        const spdlog::logger* next = core::getLogger(name).get();
        EXPECT_NE(next, kept.get());
        if (theirs) {
            EXPECT_EQ(next, theirs.get());
        }
        EXPECT_EQ(spdlog::get(name).get(), next);
        EXPECT_EQ(core::getLogger(name).get(), next);
        spdlog::drop(name);
    }
}

// Taken over under its name, the library's default logger stays the default.
TEST_F(LoggingTest, TheDefaultLoggerTakenOverStaysTheDefault) {
    const auto original = spdlog::default_logger();
    const auto theirs = std::make_shared<spdlog::logger>("tarvo.test.default");
    spdlog::set_default_logger(theirs);
    EXPECT_EQ(core::getLogger("tarvo.test.default"), theirs);
    EXPECT_EQ(spdlog::default_logger_raw(), theirs.get());
    EXPECT_EQ(spdlog::get("tarvo.test.default"), theirs);
    spdlog::set_default_logger(original);
}

TEST_F(LoggingTest, ConcurrentFirstCallersShareOneLogger) {
    std::vector<std::shared_ptr<spdlog::logger>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = core::getLogger("tarvo.test.concurrent"); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& logger : seen) EXPECT_EQ(logger, seen.front());
}

}  // namespace
}  // namespace tarvo

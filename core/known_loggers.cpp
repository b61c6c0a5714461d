// KnownLoggers: the loggers getLogger has handed out, found by name without a lock, each noticing its drop.
// Tested by tests/core/logging_test.cpp and tests/core/region_log_test.cpp.

#include "known_loggers.h"

#include <memory>

#include <spdlog/spdlog.h>

namespace tarvo::core {
namespace {

std::atomic<const KnownLoggers::Entry*> newestEntry{nullptr};

// Set just before exit destroys the registry, whose letting go of its
// loggers then is no drop: the list stays as it is to the end.
std::atomic<bool> registryClosing{false};

struct RegistryClosingWatch {
    RegistryClosingWatch() = default;
    RegistryClosingWatch(const RegistryClosingWatch&) = delete;
    RegistryClosingWatch& operator=(const RegistryClosingWatch&) = delete;
    ~RegistryClosingWatch() { registryClosing.store(true); }
};

// Made after the registry, so destroyed before it.
void watchRegistryClosing() {
    static_cast<void>(spdlog::details::registry::instance());
    static const RegistryClosingWatch watch;
}

// Owns the registry's reference to an entry's logger: the registry letting
// go of it marks the entry.
class RegistryHold {
public:
    explicit RegistryHold(KnownLoggers::Entry& entry) : entry_(entry), logger_(entry.logger) {}
    RegistryHold(const RegistryHold&) = delete;
    RegistryHold& operator=(const RegistryHold&) = delete;
    ~RegistryHold() {
        if (!registryClosing.load()) entry_.dropped.store(true, std::memory_order_release);
    }

    static std::shared_ptr<spdlog::logger> referenceFor(KnownLoggers::Entry& entry) {
        auto hold = std::make_shared<RegistryHold>(entry);
        spdlog::logger* logger = hold->logger_.get();
        return std::shared_ptr<spdlog::logger>(std::move(hold), logger);
    }

private:
    KnownLoggers::Entry& entry_;
    const std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace

const KnownLoggers::Entry* KnownLoggers::find(const std::string& name) {
    for (const Entry* entry = newestEntry.load(std::memory_order_acquire); entry != nullptr; entry = entry->older) {
        if (entry->name == name) return entry;
    }
    return nullptr;
}

std::shared_ptr<spdlog::logger> KnownLoggers::remember(std::shared_ptr<spdlog::logger> logger) {
    return publish(std::move(logger), false);
}

std::shared_ptr<spdlog::logger> KnownLoggers::adopt(std::shared_ptr<spdlog::logger> logger) {
    return publish(std::move(logger), true);
}

std::shared_ptr<spdlog::logger> KnownLoggers::publish(std::shared_ptr<spdlog::logger> logger, bool adopted) {
    watchRegistryClosing();
    auto entry = std::make_unique<Entry>();
    entry->name = logger->name();
    entry->logger = std::move(logger);
    entry->older = newestEntry.load(std::memory_order_relaxed);
    std::shared_ptr<spdlog::logger> reference = RegistryHold::referenceFor(*entry);
    if (adopted && spdlog::default_logger_raw() == entry->logger.get()) {
        // Dropping the default logger would leave the library without one.
        spdlog::set_default_logger(std::move(reference));
    } else {
        if (adopted) spdlog::drop(entry->name);
        spdlog::register_logger(std::move(reference));
    }
    const Entry* published = entry.release();
    newestEntry.store(published, std::memory_order_release);
    return published->logger;
}

}  // namespace tarvo::core

// KnownLoggers: the loggers getLogger has handed out, found by name without a lock.
// Tested by tests/core/logging_test.cpp and tests/core/region_log_test.cpp.

#include "known_loggers.h"

#include <atomic>
#include <memory>

#include <spdlog/spdlog.h>

namespace tarvo::core {
namespace {

std::atomic<const KnownLoggers::Entry*> newestEntry{nullptr};

// Set just before exit destroys the registry.
std::atomic<bool> registryClosing{false};

struct RegistryClosingWatch {
    RegistryClosingWatch() = default;
    RegistryClosingWatch(const RegistryClosingWatch&) = delete;
    RegistryClosingWatch& operator=(const RegistryClosingWatch&) = delete;
    ~RegistryClosingWatch() { registryClosing.store(true, std::memory_order_release); }
};

// Made after the registry, so destroyed before it.
void watchRegistryClosing() {
    static_cast<void>(spdlog::details::registry::instance());
    static const RegistryClosingWatch watch;
}

}  // namespace

const KnownLoggers::Entry* KnownLoggers::find(const std::string& name) {
    for (const Entry* entry = newestEntry.load(std::memory_order_acquire); entry != nullptr; entry = entry->older) {
        if (entry->name == name) return entry;
    }
    return nullptr;
}

std::shared_ptr<spdlog::logger> KnownLoggers::remember(std::shared_ptr<spdlog::logger> logger) {
    const Entry* known = find(logger->name());
    if (known != nullptr && known->logger == logger) return logger;
    watchRegistryClosing();
    auto entry = std::make_unique<Entry>();
    entry->name = logger->name();
    entry->logger = std::move(logger);
    entry->older = newestEntry.load(std::memory_order_relaxed);
    const Entry* published = entry.release();
    newestEntry.store(published, std::memory_order_release);
    return published->logger;
}

bool KnownLoggers::registryClosed() { return registryClosing.load(std::memory_order_acquire); }

}  // namespace tarvo::core

// BlockingWork: the process-wide pair of hooks and the scope that runs them.
// Tested by tests/core/blocking_work_test.cpp.

#include "tarvo/blocking_work.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "region_log.h"

namespace tarvo {
namespace {

// One word, so a scope never sees the enter of one pair with the leave of another.
std::atomic<const BlockingWork::Hooks*> installedHooks{nullptr};

// Every pair ever set, kept for the life of the process: a scope on another
// thread may still hold the pair that a later one replaced. Never freed, as
// a scope may close while static objects are destroyed.
const BlockingWork::Hooks* keepForTheProcess(const BlockingWork::Hooks& hooks) {
    static auto* const kept = new std::vector<std::unique_ptr<const BlockingWork::Hooks>>();
    static std::mutex keptMutex;
    std::lock_guard<std::mutex> lock(keptMutex);
    kept->push_back(std::make_unique<const BlockingWork::Hooks>(hooks));
    return kept->back().get();
}

}  // namespace

void BlockingWork::setHooks(Hooks hooks) {
    // Made now, before any scope, where some C++ libraries would make them on
    // first use under the guard of a static that a fork may leave taken: every
    // std::error_code the file-system work makes names one of them.
    static_cast<void>(std::generic_category());
    static_cast<void>(std::system_category());
    if (hooks.enter == nullptr || hooks.leave == nullptr) {
        installedHooks.store(nullptr, std::memory_order_release);
        return;
    }
    installedHooks.store(keepForTheProcess(hooks), std::memory_order_release);
}

BlockingWork::BlockingWork() {
    const Hooks* hooks = installedHooks.load(std::memory_order_acquire);
    if (hooks == nullptr) return;
    log_ = core::RegionLog::open();
    leave_ = hooks->leave;
    token_ = hooks->enter();
}

BlockingWork::~BlockingWork() {
    if (leave_ == nullptr) return;
    leave_(token_);
    core::RegionLog::close(log_);
}

}  // namespace tarvo

// RetiredValues: the holding list of replaced record values and the start times of running operations.
// Tested by tests/python/test_live_edits.py.
#include "module/module_source.h"

#include "values/retired_values.h"

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

namespace tarvo::python {
namespace {

struct Retired {
    std::uint64_t at;
    std::shared_ptr<const void> value;
};

// Time is counted in operations started and values retired: a value retired
// at time t is needed only by operations that started before t.
class Holding {
public:
    std::uint64_t start() {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t ticket = ++clock_;
        running_.push_back(ticket);
        return ticket;
    }

    // Takes out the values no running operation can read any more; the
    // caller frees them after the mutex is released, since freeing one may
    // run Python code that edits again.
    std::deque<Retired> end(std::uint64_t ticket) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = std::find(running_.begin(), running_.end(), ticket);
        if (found != running_.end()) {
            *found = running_.back();
            running_.pop_back();
        }
        return takeUnread();
    }

    // A forked child has one thread, the one that forked: the operations of
    // the others never end there, and only its own, when it forked from
    // inside one, goes on there. The mutex is taken before the fork and let
    // go after it, so the child gets the lists whole.
    void lockForFork() { mutex_.lock(); }
    void unlockAfterFork() { mutex_.unlock(); }
    std::deque<Retired> keepOnlyAfterFork(std::uint64_t survivor) {
        running_.clear();
        if (survivor != 0) {
            running_.push_back(survivor);
        }
        std::deque<Retired> released = takeUnread();
        mutex_.unlock();
        return released;
    }

    bool anyRunning() {
        std::lock_guard<std::mutex> lock(mutex_);
        return !running_.empty();
    }

    void hold(std::shared_ptr<const void> value) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.push_back(Retired{++clock_, std::move(value)});
    }

private:
    // The held values that no running operation started before; the mutex
    // is held.
    std::deque<Retired> takeUnread() {
        std::deque<Retired> released;
        if (held_.empty()) {
            return released;
        }
        const std::uint64_t oldest =
            running_.empty() ? clock_ + 1 : *std::min_element(running_.begin(), running_.end());
        while (!held_.empty() && held_.front().at < oldest) {
            released.push_back(std::move(held_.front()));
            held_.pop_front();
        }
        return released;
    }

    std::mutex mutex_;
    std::uint64_t clock_ = 0;
    // One start time per thread inside an operation: a short list.
    std::vector<std::uint64_t> running_;
    std::deque<Retired> held_;
};

// The start of the outermost operation this thread is inside, 0 when none:
// after a fork, the one operation that goes on in the child.
thread_local std::uint64_t ownTicket = 0;

Holding& holding();

// Whatever forks (os.fork, or C code in the process). The values that only
// the other threads' operations kept are freed in the child at once: plain
// C++ values, whose release runs no Python code.
void beforeFork() { holding().lockForFork(); }
void afterForkInParent() { holding().unlockAfterFork(); }
void afterForkInChild() { holding().keepOnlyAfterFork(ownTicket); }

// Never freed: a daemon thread may end an operation while the process's
// static objects are destroyed.
Holding& holding() {
    static auto* instance = [] {
        auto* made = new Holding();
        pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild);
        return made;
    }();
    return *instance;
}

}  // namespace

std::uint64_t RetiredValues::operationStarted() {
    ownTicket = holding().start();
    return ownTicket;
}

void RetiredValues::operationEnded(std::uint64_t ticket) {
    if (ticket == ownTicket) {
        ownTicket = 0;
    }
    holding().end(ticket);
}

bool RetiredValues::anyOperationRunning() { return holding().anyRunning(); }

void RetiredValues::hold(std::shared_ptr<const void> value) { holding().hold(std::move(value)); }

}  // namespace tarvo::python

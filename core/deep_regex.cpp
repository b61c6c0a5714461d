/*
 * Wraps std::regex_match and std::regex_search so that the subject's length decides where they
 * run. Up to 4096 characters they run on the calling thread. Beyond that they run on a new pthread
 * whose stack grows with the length, and the caller blocks until that thread is joined. The
 * callable, its result and any exception pass through a Job on the caller's stack, so the caller
 * gets the same value or exception either way.
 */
#include "deep_regex.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <functional>

namespace tarvo::core {
namespace {

// Subjects up to this length need well under half a megabyte of stack, which
// every thread has (the smallest default, on macOS, is 512 KiB).
constexpr std::size_t kInlineSubjectLength = 4096;
// About ten times what a character costs an optimised build; AddressSanitizer's
// frames are many times larger again.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TARVO_ADDRESS_SANITIZER)
constexpr std::size_t kStackBytesPerCharacter = 8192;
#else
constexpr std::size_t kStackBytesPerCharacter = 1024;
#endif
// A subject of 100000 characters thus asks for 64 MiB plus 102400000 bytes, about 162 MiB, in an
// optimised build.
constexpr std::size_t kBaseStackBytes = std::size_t{64} << 20;

struct Job {
    const std::function<bool()>* work;
    bool result = false;
    std::exception_ptr error;
};

// Catches everything, so no exception leaves the thread's start routine; the caller rethrows it
// after the join.
void* runJob(void* argument) {
    auto* job = static_cast<Job*>(argument);
    try {
        job->result = (*job->work)();
    } catch (...) {
        job->error = std::current_exception();
    }
    return nullptr;
}

bool runOnLargeStack(std::size_t subjectLength, const std::function<bool()>& work) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kBaseStackBytes + subjectLength * kStackBytesPerCharacter);
    Job job{&work, false, nullptr};
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, runJob, &job);
    pthread_attr_destroy(&attributes);
    // The attributes are destroyed before this point, so the throw needs no further cleanup.
    if (created != 0) throw std::regex_error(std::regex_constants::error_stack);
    // The Job lives in this frame and points at the caller's callable, so both must last until the
    // join; result and error are read only after it.
    pthread_join(thread, nullptr);
    if (job.error) std::rethrow_exception(job.error);
    return job.result;
}

template <typename Work>
bool runWithStackFor(const std::string& text, const Work& work) {
    // At 4096 characters the match runs inline; at 4097 it moves to a helper thread, and only on
    // that path does the lambda become a std::function.
    if (text.size() <= kInlineSubjectLength) return work();
    return runOnLargeStack(text.size(), work);
}

}  // namespace

bool regexMatch(const std::string& text, std::smatch& match, const std::regex& pattern) {
    return runWithStackFor(text, [&] { return std::regex_match(text, match, pattern); });
}

bool regexMatch(const std::string& text, const std::regex& pattern) {
    return runWithStackFor(text, [&] { return std::regex_match(text, pattern); });
}

bool regexSearch(const std::string& text, const std::regex& pattern,
                 std::regex_constants::match_flag_type flags) {
    return runWithStackFor(text, [&] { return std::regex_search(text, pattern, flags); });
}

}  // namespace tarvo::core

// GlobFunctor: the entry names of a directory that fit a case-insensitive wildcard pattern.
// Tested by tests/core/functors/glob_functor_test.cpp.

#include "tarvo/functors/glob_functor.h"

#include <algorithm>
#include <unordered_set>

#include "tarvo/blocking_work.h"
#include "functors/directory_scan.h"
#include "functors/input_value.h"
#include "tarvo/utils.h"
#include "functor_results.h"

namespace tarvo::functors {
namespace {

using core::parseFailure;
using core::formatFailure;

std::string cacheKey(const std::string& directory, const std::string& pattern) {
    std::string key;
    key.reserve(directory.size() + 1 + pattern.size());
    key += directory;
    key.push_back('\0');
    key += pattern;
    return key;
}

// Only entry names are compared, so entries of every kind count and a pattern holding
// a directory separator never matches.
std::vector<std::string> listMatchingNames(const std::string& directory,
                                           const std::string& pattern) {
    std::vector<std::string> names;
    scanDirectory(directory, [&](const std::filesystem::directory_entry& entry) {
        std::string name = entry.path().filename().string();
        if (core::globMatch(pattern, name)) names.push_back(std::move(name));
        return true;
    });
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

GlobFunctor::~GlobFunctor() = default;

std::vector<std::string> GlobFunctor::cachedGlobFiles(const std::string& directory,
                                                      const std::string& pattern) {
    std::string key = cacheKey(directory, pattern);
    const auto cached = globCache_.find(key);
    if (cached != globCache_.end()) return cached->second;
    // Empty and short listings are cached too: a lookup is answered the same way for
    // the lifetime of the instance. The listing works on copies of its own, and the
    // cache is looked at only after it: another call on this instance may have listed
    // the same directory meanwhile, and the first listing stored stays.
    std::vector<std::string> names = [directory = directory, pattern = pattern] {
        const BlockingWork listing;
        return listMatchingNames(directory, pattern);
    }();
    return globCache_.emplace(std::move(key), std::move(names)).first->second;
}

ParseResult GlobFunctor::parse(const std::vector<InputValue>& inputs,
                               const std::vector<FunctorOutput>& outputs,
                               const FunctorContext& context) {
    if (inputs.empty()) return parseFailure("No glob pattern provided");
    const std::string pattern = inputValueToString(inputs.front());
    const std::vector<std::string> matches = cachedGlobFiles(context.parent, pattern);
    if (matches.empty()) return parseFailure("No matches found for pattern: " + pattern);

    ParseResult result;
    result.success = true;
    result.message = "Success";
    for (const FunctorOutput& output : outputs) {
        result.outputs[output.name] = ResolvedValue{matches.front(), matches.size() > 1};
    }
    return result;
}

FormatResult GlobFunctor::format(const std::vector<InputValue>& inputs,
                                 const FunctorContext& context) {
    if (inputs.empty()) return formatFailure("No glob pattern provided");
    const bool hasFallback = inputs.size() >= 2;
    const std::size_t patternCount = hasFallback ? inputs.size() - 1 : 1;

    std::vector<std::string> matches;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < patternCount; ++i) {
        for (std::string& name : cachedGlobFiles(context.parent, inputValueToString(inputs[i]))) {
            if (seen.insert(name).second) matches.push_back(std::move(name));
        }
    }

    FormatResult result;
    if (!matches.empty()) {
        result.success = true;
        result.message = "Found " + std::to_string(matches.size()) + " matches";
        result.output = matches.front();
        result.matches = std::move(matches);
        return result;
    }
    if (hasFallback && inputValueToBool(inputs.back())) {
        result.success = true;
        result.message = "No glob match, using fallback";
        result.output = inputValueToString(inputs.back());
        return result;
    }
    return formatFailure("No matches found for provided patterns");
}

}  // namespace tarvo::functors

// QueryParamsSegmenter: query strings, one segment per parameter.
// Tested by tests/core/segmenters/segmenters_test.cpp.

#include "tarvo/segmenters/query_params_segmenter.h"

#include "tarvo/utils.h"

namespace tarvo::segmenters {

// The expression needs a "?" followed by at least one character; its group captures what follows
// the mark.
std::string QueryParamsSegmenter::pathPattern() const { return R"(\?(.+))"; }

std::vector<std::string> QueryParamsSegmenter::splitPath(const std::string& /*root_path*/,
                                                         const std::string& path) const {
    // Only one leading "?" is dropped, so "?a=1&b=2" gives "a=1" and "b=2"; an empty path gives no
    // segments.
    const std::size_t start = !path.empty() && path.front() == '?' ? 1 : 0;
    return core::splitString(path.substr(start), '&');
}

std::string QueryParamsSegmenter::joinSegments(const std::string& /*root_path*/,
                                               const std::vector<std::string>& segments) const {
    // No segments give an empty string, not a bare "?".
    if (segments.empty()) return {};
    return "?" + core::joinStrings(segments, "&");
}

bool QueryParamsSegmenter::matchesRoot(const std::string& /*root_path*/,
                                       const std::string& path) const {
    return !path.empty() && path.front() == '?';
}

}  // namespace tarvo::segmenters

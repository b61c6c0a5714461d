// QueryParamsSegmenter: query strings, one segment per parameter.
// Tested by tests/core/segmenters/segmenters_test.cpp.

#pragma once

#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/isegmenter.h"

namespace tarvo::segmenters {

// Query strings such as ?a=1&b=2, one segment per parameter; the root is never read.
class TARVO_API QueryParamsSegmenter : public ISegmenter {
public:
    QueryParamsSegmenter() = default;

    std::string pathPattern() const override;
    std::vector<std::string> splitPath(const std::string& root_path,
                                       const std::string& path) const override;
    std::string joinSegments(const std::string& root_path,
                             const std::vector<std::string>& segments) const override;
    bool matchesRoot(const std::string& root_path, const std::string& path) const override;
};

}  // namespace tarvo::segmenters

// URISegmenter: URIs cut into host, path segments and query; the scheme is no segment.
// Tested by tests/core/segmenters/segmenters_test.cpp.

#pragma once

#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/isegmenter.h"

namespace tarvo::segmenters {

// URIs of the form scheme://host/path?query. The host is the first segment and the
// query, "?" included, the last; the scheme is no segment.
class TARVO_API URISegmenter : public ISegmenter {
public:
    URISegmenter() = default;

    std::string pathPattern() const override;
    // The root is not read: only a bare-scheme root makes split and join inverse.
    std::vector<std::string> splitPath(const std::string& root_path,
                                       const std::string& path) const override;
    std::string joinSegments(const std::string& root_path,
                             const std::vector<std::string>& segments) const override;
    // Compares the schemes only, case-insensitively.
    bool matchesRoot(const std::string& root_path, const std::string& path) const override;
};

}  // namespace tarvo::segmenters

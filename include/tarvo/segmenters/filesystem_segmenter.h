// FilesystemSegmenter: locations cut at path separators below a root.
// Tested by tests/core/segmenters/segmenters_test.cpp.

#pragma once

#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/isegmenter.h"

namespace tarvo::segmenters {

// File-system paths, POSIX or drive-letter style; "\" counts as "/".
class TARVO_API FilesystemSegmenter : public ISegmenter {
public:
    FilesystemSegmenter() = default;

    std::string pathPattern() const override;
    std::vector<std::string> splitPath(const std::string& root_path,
                                       const std::string& path) const override;
    std::string joinSegments(const std::string& root_path,
                             const std::vector<std::string>& segments) const override;
    // A root holding "*" or "?" is a case-insensitive wildcard over the path's
    // prefix of the root's length; any other root is a case-sensitive prefix.
    bool matchesRoot(const std::string& root_path, const std::string& path) const override;
};

}  // namespace tarvo::segmenters

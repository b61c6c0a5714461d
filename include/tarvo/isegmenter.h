// ISegmenter: the interface that cuts a location into segments and joins them.
// Tested through the built-in segmenters by tests/core/segmenters/segmenters_test.cpp.

#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarvo/export.h"

namespace tarvo {

// Cuts a location into segments below a root and joins segments again.
// The order of the virtual operations is part of the binary interface.
class TARVO_API ISegmenter {
public:
    virtual ~ISegmenter() = default;

    virtual std::string pathPattern() const = 0;
    virtual std::vector<std::string> splitPath(const std::string& root_path,
                                               const std::string& path) const = 0;
    virtual std::string joinSegments(const std::string& root_path,
                                     const std::vector<std::string>& segments) const = 0;
    virtual bool matchesRoot(const std::string& root_path, const std::string& path) const = 0;
};

using SegmenterFactory = std::function<std::shared_ptr<ISegmenter>()>;

}  // namespace tarvo

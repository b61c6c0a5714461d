// FilesystemSegmenter: locations cut at path separators below a root.
// Tested by tests/core/segmenters/segmenters_test.cpp.

#include "tarvo/segmenters/filesystem_segmenter.h"

#include <algorithm>

#include "tarvo/utils.h"

namespace tarvo::segmenters {
namespace {

std::string normalised(const std::string& text) {
    std::string result = text;
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

// Without its trailing separators, so that "/" and "" both become empty.
std::string normalisedRoot(const std::string& root) {
    std::string result = normalised(root);
    result.erase(result.find_last_not_of('/') + 1);
    return result;
}

char separatorAsSlash(char c) { return c == '\\' ? '/' : c; }

// A normalised root holds the location when the location equals it or goes on
// with a separator after it: root "/data" holds "/data/x" but not "/database".
bool holdsAtSeparator(const std::string& text, const std::string& root) {
    if (text.compare(0, root.size(), root) != 0) return false;
    return text.size() == root.size() || text[root.size()] == '/';
}

// holdsAtSeparator of the normalised forms, reading backslashes as slashes in
// both. Schema matching asks this of every schema for every location, so
// nothing is copied.
bool startsWithRoot(const std::string& path, const std::string& root) {
    std::size_t length = root.size();
    while (length > 0 && separatorAsSlash(root[length - 1]) == '/') --length;
    if (path.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (separatorAsSlash(path[i]) != separatorAsSlash(root[i])) return false;
    }
    return path.size() == length || separatorAsSlash(path[length]) == '/';
}

bool hasWildcard(const std::string& root) { return root.find_first_of("*?") != std::string::npos; }

}  // namespace

std::string FilesystemSegmenter::pathPattern() const { return R"((?:[A-Za-z]:[/\\]|/).*)"; }

std::vector<std::string> FilesystemSegmenter::splitPath(const std::string& root_path,
                                                        const std::string& path) const {
    const std::string root = normalisedRoot(root_path);
    std::string relative = normalised(path);
    // A root that does not hold the path leaves the whole path to split.
    if (!root.empty() && holdsAtSeparator(relative, root)) relative.erase(0, root.size());
    relative.erase(0, std::min(relative.find_first_not_of('/'), relative.size()));
    return core::splitString(relative, '/');
}

std::string FilesystemSegmenter::joinSegments(const std::string& root_path,
                                              const std::vector<std::string>& segments) const {
    std::string result = normalisedRoot(root_path);
    for (const std::string& segment : segments) {
        if (segment.empty()) continue;
        result += '/';
        result += segment;
    }
    return result;
}

bool FilesystemSegmenter::matchesRoot(const std::string& root_path, const std::string& path) const {
    if (root_path.empty()) return true;
    if (!hasWildcard(root_path)) return startsWithRoot(path, root_path);
    const std::string root = normalisedRoot(root_path);
    return core::globMatch(root, normalised(path.substr(0, root.size())));
}

}  // namespace tarvo::segmenters

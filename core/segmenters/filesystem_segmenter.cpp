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

// The length of the root without its trailing separators.
std::size_t trimmedRootLength(const std::string& root) {
    std::size_t length = root.size();
    while (length > 0 && separatorAsSlash(root[length - 1]) == '/') --length;
    return length;
}

// Whether the root holds the location: the location equals the root or goes on
// with a separator after it (root "/data" holds "/data/x" but not "/database"),
// backslashes read as slashes in both and the root's trailing separators
// ignored. Schema matching asks this of every schema for every location, so
// nothing is copied.
bool startsWithRoot(const std::string& path, const std::string& root) {
    const std::size_t length = trimmedRootLength(root);
    if (path.size() < length) return false;
    // Texts written alike compare at once; only a difference may be a matter
    // of "\\" against "/".
    if (path.compare(0, length, root, 0, length) != 0) {
        for (std::size_t i = 0; i < length; ++i) {
            if (separatorAsSlash(path[i]) != separatorAsSlash(root[i])) return false;
        }
    }
    return path.size() == length || separatorAsSlash(path[length]) == '/';
}

}  // namespace

std::string FilesystemSegmenter::pathPattern() const { return R"((?:[A-Za-z]:[/\\]|/).*)"; }

// Every location read is split here, so the path is cut where it stands instead
// of being normalised into a copy first.
std::vector<std::string> FilesystemSegmenter::splitPath(const std::string& root_path,
                                                        const std::string& path) const {
    // A root that does not hold the path leaves the whole path to split.
    std::size_t start = startsWithRoot(path, root_path) ? trimmedRootLength(root_path) : 0;
    while (start < path.size() && separatorAsSlash(path[start]) == '/') ++start;
    // The fields splitString gives: no field after a final separator.
    std::vector<std::string> segments;
    segments.reserve(1 + static_cast<std::size_t>(std::count_if(
                             path.begin() + static_cast<std::ptrdiff_t>(start), path.end(),
                             [](char c) { return separatorAsSlash(c) == '/'; })));
    while (start < path.size()) {
        std::size_t end = start;
        while (end < path.size() && separatorAsSlash(path[end]) != '/') ++end;
        segments.emplace_back(path, start, end - start);
        start = end + 1;
    }
    return segments;
}

std::string FilesystemSegmenter::joinSegments(const std::string& root_path,
                                              const std::vector<std::string>& segments) const {
    // The root as normalisedRoot gives it, written into storage sized once.
    const std::size_t rootLength = trimmedRootLength(root_path);
    std::size_t length = rootLength;
    for (const std::string& segment : segments) length += segment.size() + 1;
    std::string result;
    result.reserve(length);
    result.append(root_path, 0, rootLength);
    std::replace(result.begin(), result.end(), '\\', '/');
    for (const std::string& segment : segments) {
        if (segment.empty()) continue;
        result += '/';
        result += segment;
    }
    return result;
}

bool FilesystemSegmenter::matchesRoot(const std::string& root_path, const std::string& path) const {
    if (root_path.empty()) return true;
    if (!core::hasGlobWildcard(root_path)) return startsWithRoot(path, root_path);
    const std::string root = normalisedRoot(root_path);
    return core::globMatch(root, normalised(path.substr(0, root.size())));
}

}  // namespace tarvo::segmenters

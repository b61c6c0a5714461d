// URISegmenter: URIs cut into host, path segments and query; the scheme is no segment.
// Tested by tests/core/segmenters/segmenters_test.cpp.

#include "tarvo/segmenters/uri_segmenter.h"

#include "segmenters/uri_scanner.h"
#include "tarvo/utils.h"

namespace tarvo::segmenters {

std::string URISegmenter::pathPattern() const { return R"(([a-zA-Z0-9\-_+]+)://([^?]+)(\?.*)?)"; }

std::vector<std::string> URISegmenter::splitPath(const std::string& /*root_path*/,
                                                 const std::string& path) const {
    const std::optional<UriPieces> uri = matchWholeUri(path);
    if (!uri) return {};
    std::vector<std::string> segments;
    for (std::string& piece : core::splitString(std::string(uri->rest), '/')) {
        if (!piece.empty()) segments.push_back(std::move(piece));
    }
    if (!uri->query.empty()) segments.emplace_back(uri->query);
    return segments;
}

std::string URISegmenter::joinSegments(const std::string& root_path,
                                       const std::vector<std::string>& segments) const {
    // Without a URI in the root, the scheme falls back to "file" and the base starts empty.
    std::string scheme = "file";
    std::string base;
    if (const std::optional<UriPieces> root = searchUriPrefix(root_path)) {
        scheme = std::string(root->scheme);
        base = std::string(root->rest);
        // The root's trailing slashes are cut so that each segment is joined with exactly one.
        base.erase(base.find_last_not_of('/') + 1);
    }
    std::string query;
    for (const std::string& segment : segments) {
        // A segment starting with "?" is the query; the last such one wins and is always placed at
        // the end.
        if (!segment.empty() && segment.front() == '?') {
            query = segment;
        } else if (!segment.empty()) {
            if (!base.empty()) base += '/';
            base += segment;
        }
    }
    return scheme + "://" + base + query;
}

bool URISegmenter::matchesRoot(const std::string& root_path, const std::string& path) const {
    const std::optional<UriPieces> root = searchUriPrefix(root_path);
    const std::optional<UriPieces> location = searchUriPrefix(path);
    if (!root || !location) return false;
    // Only the schemes are compared, case-insensitively; the host and path of the root play no
    // part.
    return core::toLower(std::string(root->scheme)) == core::toLower(std::string(location->scheme));
}

}  // namespace tarvo::segmenters

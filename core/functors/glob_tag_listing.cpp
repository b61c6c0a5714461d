// The glob-tag functor's directory side: tag placeholder, candidate files, markers, versions.
// Tested by tests/core/functors/glob_tag_functor_test.cpp.

#include "functors/glob_tag_listing.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <system_error>

#include "ascii.h"
#include "functors/directory_scan.h"
#include "tarvo/utils.h"

namespace tarvo::functors {
namespace {

namespace fs = std::filesystem;

// The length of "%TAG%" without the NUL that ends the array, that is 5.
constexpr std::size_t kPlaceholderLength = sizeof(kTagPlaceholder) - 1;

bool isRegexSpecial(char c) {
    // The NUL that ends this array stops the loop and is never compared, so a c of '\0' gives
    // false.
    static constexpr char kSpecial[] = "$()*+.?[\\]^{|}";
    for (const char* s = kSpecial; *s != '\0'; ++s) {
        if (*s == c) return true;
    }
    return false;
}

// A dangling link reads as "not found" and stays a candidate, as a plain file would;
// any other failure to read the type (a link that loops, a denied look-up) marks only
// this entry as unusable.
bool isDirectoryOrUnreadable(const fs::directory_entry& entry) {
    std::error_code error;
    const fs::file_status status = entry.status(error);
    // An error with status not_found is a dangling link. It falls through to is_directory, which
    // is false, so the entry stays a candidate.
    if (error && status.type() != fs::file_type::not_found) return true;
    return fs::is_directory(status);
}

bool isCandidateName(const std::string& name, const TagPattern& pattern) {
    // Names beginning with '.' are excluded here, which also keeps marker entries such as
    // ".app-3.stable" out of the candidates.
    return !name.empty() && name.front() != '.' && core::globMatch(pattern.glob, name);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Only the first placeholder is replaced, matching expandTagPlaceholder. For example,
// "a-%TAG%-%TAG%" with "x" gives "a-x-%TAG%".
std::string TagPattern::withTag(const std::string& tagText) const {
    const std::size_t at = text.find(kTagPlaceholder);
    if (at == std::string::npos) return text;
    std::string result = text;
    result.replace(at, kPlaceholderLength, tagText);
    return result;
}

// For "app-%TAG%.zip", the glob is "app-*.zip" and the capture is "app-(.*)\.zip". Without a
// placeholder, `capture` stays empty and has_placeholder stays false.
TagPattern expandTagPlaceholder(const std::string& pattern) {
    TagPattern expanded;
    expanded.text = pattern;
    const std::size_t at = pattern.find(kTagPlaceholder);
    if (at == std::string::npos) {
        expanded.glob = pattern;
        return expanded;
    }
    const std::string before = pattern.substr(0, at);
    const std::string after = pattern.substr(at + kPlaceholderLength);
    expanded.has_placeholder = true;
    expanded.glob = before + "*" + after;
    expanded.capture = escapeRegex(before) + "(.*)" + escapeRegex(after);
    return expanded;
}

std::string escapeRegex(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (isRegexSpecial(c)) escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

// Examples: "  -42abc" skips the spaces, reads the sign, then reads 42 and stops at 'a', giving
// -42. "99999999999" is out of range for long long or int and gives none.
std::optional<int> leadingInt(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && core::ascii::isSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    long long magnitude = 0;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, magnitude);
    // from_chars would take a second sign; only digits may follow the one read above.
    if (error != std::errc() || end == first || !core::ascii::isDigit(*first)) return std::nullopt;
    // `magnitude` is not negative here, because its first character is a digit.
    const long long value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

VersionExtractor::VersionExtractor(std::string pattern) : pattern_(std::move(pattern)) {
    // Compiling happens here at construction, so it takes place before any BlockingWork scope the
    // extractor is used in.
    engine_.prepareSearch(pattern_);
}

TagCapture::TagCapture(const TagPattern& pattern) : pattern_(pattern) {
    // Without a placeholder nothing is prepared, and operator() never calls the engine.
    if (pattern_.has_placeholder) engine_.prepareMatch(pattern_.capture);
}

ListedFile TagCapture::operator()(std::string name) {
    ListedFile file;
    file.filename = std::move(name);
    core::RegexMatch match;
    // A name can match the glob but not the capture. For example, with "*-%TAG%.zip" the name
    // "a-1.zip" fails the literal "\*" in the capture; it is still listed, with captured false and
    // an empty tag.
    if (pattern_.has_placeholder &&
        engine_.match(pattern_.capture, file.filename, core::kRegexCaseSensitive, &match)) {
        file.captured = true;
        file.tag = match.str(1);
    }
    return file;
}

int extractVersion(const std::string& text, const std::string& pattern, core::RegexEngine& engine) {
    core::RegexMatch match;
    // Only the first match counts. With the pattern "(\d+)", "v2 build 7" gives 2, and "1.5" gives
    // 1 because leadingInt stops at the dot.
    if (!engine.search(pattern, text, core::kRegexCaseSensitive, &match) || !match.matched(1)) return -1;
    return leadingInt(match.str(1)).value_or(-1);
}

FileListing listTagCandidates(const std::string& directory, TagCapture& capture) {
    const TagPattern& pattern = capture.pattern();
    FileListing listing;
    // A regex_error thrown by `capture` inside the visitor leaves the scan. The files pushed
    // before it stay, and the listing is marked incomplete.
    try {
        listing.complete = scanDirectory(directory, [&](const fs::directory_entry& entry) {
            std::string name = entry.path().filename().string();
            // The name is checked first so that unrelated entries are never looked at.
            if (!isCandidateName(name, pattern) || isDirectoryOrUnreadable(entry)) return true;
            listing.files.push_back(capture(std::move(name)));
            return true;
        });
    } catch (const std::regex_error&) {
        listing.complete = false;
    }
    return listing;
}

MarkerTags readMarkerTags(const std::string& directory, const std::string& filename) {
    // For "app-3.zip" the prefix is ".app-3.", so the entry ".app-3.stable" gives the tag
    // "stable". stem drops only the last extension, so "a.tar.gz" gives the prefix ".a.tar.".
    const std::string prefix = "." + fs::path(filename).stem().string() + ".";
    MarkerTags markers;
    markers.complete = scanDirectory(directory, [&](const fs::directory_entry& entry) {
        const std::string name = entry.path().filename().string();
        // The prefix alone yields no empty tag, because the name must be longer than it. Entries
        // of any kind count, directories included.
        if (name.size() > prefix.size() && startsWith(name, prefix)) {
            markers.tags.push_back(name.substr(prefix.size()));
        }
        return true;
    });
    return markers;
}

}  // namespace tarvo::functors

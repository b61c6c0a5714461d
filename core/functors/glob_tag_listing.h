// The glob-tag functor's directory side: tag placeholder, candidate files, markers, versions.
// Tested by tests/core/functors/glob_tag_functor_test.cpp.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "regex_engine.h"

namespace tarvo::functors {

// The directory side of the glob-tag functor, shared by both directions: the pattern's
// placeholder, the candidate files, their tag marker files and version numbers.

inline constexpr char kTagPlaceholder[] = "%TAG%";

// A file-name pattern split at its first "%TAG%"; later occurrences are ordinary text.
struct TagPattern {
    std::string text;
    bool has_placeholder = false;
    // The pattern with the placeholder as "*": what the directory listing matches.
    std::string glob;
    // Regular expression whose first group captures the placeholder's text (empty
    // without a placeholder). Wildcards outside the placeholder are literal here.
    std::string capture;

    // The pattern with `tagText` in place of its first placeholder.
    std::string withTag(const std::string& tagText) const;
};

TagPattern expandTagPlaceholder(const std::string& pattern);

// Backslash before each of $ ( ) * + . ? [ \ ] ^ { | }.
std::string escapeRegex(const std::string& text);

// Leading decimal integer as std::stoi reads it (white space skipped, a sign accepted,
// trailing text ignored), without locale and without exceptions: none when there are no
// digits or the value does not fit in an int.
std::optional<int> leadingInt(const std::string& text);

// First group of the first match of `pattern` in `text` as a number; -1 when nothing
// matched, the group did not take part or its text is no number. A pattern that does
// not compile, or a match past the engine's bounds, raises std::regex_error.
int extractVersion(const std::string& text, const std::string& pattern, core::RegexEngine& engine);

// The regular expressions of a listing are compiled when their owner is made, which is
// before the listing's BlockingWork scope, and freed when it goes, after the scope: inside
// they only match (see RegexEngine on regions and forks).

// extractVersion with a configured pattern text: a pattern that does not compile raises
// std::regex_error only when some file needs it.
class VersionExtractor {
public:
    explicit VersionExtractor(std::string pattern);

    int operator()(const std::string& text) { return extractVersion(text, pattern_, engine_); }

private:
    std::string pattern_;
    core::RegexEngine engine_;
};

// A directory entry that matched the pattern's glob.
struct ListedFile {
    std::string filename;
    // The placeholder's text when the name matched the capture expression, else "".
    std::string tag;
    bool captured = false;
};

struct FileListing {
    std::vector<ListedFile> files;
    // False when reading the directory failed part-way; `files` holds what came before.
    bool complete = true;
};

// The placeholder's text in the names of candidates, read by the pattern's capture
// expression; the pattern must outlive it.
class TagCapture {
public:
    explicit TagCapture(const TagPattern& pattern);

    const TagPattern& pattern() const { return pattern_; }
    // `name` as a candidate, its tag filled in when the name matches the capture
    // expression. Raises std::regex_error when the match hits the engine's bounds.
    ListedFile operator()(std::string name);

private:
    const TagPattern& pattern_;
    core::RegexEngine engine_;
};

// Entries of `directory` matching the capture's pattern, in listing order. Directories
// and names beginning with '.' are no candidates; an entry whose type cannot be read (a
// looping link) is passed over without ending the listing.
FileListing listTagCandidates(const std::string& directory, TagCapture& capture);

struct MarkerTags {
    std::vector<std::string> tags;
    bool complete = true;
};

// Tags of `filename` from the entries named "." + its stem + "." + tag, in listing order.
MarkerTags readMarkerTags(const std::string& directory, const std::string& filename);

}  // namespace tarvo::functors

// GlobTagSelection: the glob-tag functor's format direction, choosing a file by selector.
// Tested by tests/core/functors/glob_tag_selection_test.cpp.

#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "functors/glob_tag_listing.h"
#include "tarvo/functor_types.h"
#include "tarvo/functors/glob_tag_functor.h"
#include "tarvo/types.h"

namespace tarvo::functors {

using TagDefinitions = std::map<std::string, TagDefinition>;

// Definitions from the functor variable "tags": tag name to {"explicit": bool,
// "alias": [words]}; values of other types give the defaults.
TagDefinitions readTagDefinitions(const Context& variables);

// The candidates of the format direction, in listing order: versions from the
// placeholder's text (or the file name when the name escapes the capture), tags from the
// marker files. A version pattern that does not compile ends the list at the file that
// needed it; when the list is short for any reason no tags are read.
std::vector<TaggedFile> listTaggedFiles(const std::string& directory, TagCapture& capture,
                                        VersionExtractor& extract);

// The arguments of one format call after the pattern has been expanded.
struct SelectionRequest {
    TagPattern pattern;
    std::optional<std::string> selector;
    std::optional<std::string> width;
};

// Picks the file (or builds the numbered name) that a selector asks for.
class GlobTagSelection {
public:
    GlobTagSelection(const SelectionRequest& request, const std::vector<TaggedFile>& candidates,
                     const TagDefinitions& definitions);

    // Throws std::out_of_range for a selector of digits beyond the int range.
    FormatResult select() const;

private:
    FormatResult selectWithoutCandidates() const;
    FormatResult selectBySelectorWords() const;

    bool numberRuleApplies() const;
    std::string numberedFromSelector() const;
    std::string nextNumbered() const;
    int widthOr(int fallback) const;

    std::vector<std::string> wordsFor(const std::string& loweredSelector) const;
    std::optional<std::string> fileForWord(const std::string& word) const;
    const TaggedFile* latest(bool skipExplicitlyTagged) const;
    const TaggedFile* bestCarrying(const std::string& tag) const;
    bool isExplicit(const std::string& tag) const;
    bool carriesExplicitTag(const TaggedFile& file) const;

    FormatResult noFilesMatching() const;

    const SelectionRequest& request_;
    const std::vector<TaggedFile>& candidates_;
    const TagDefinitions& definitions_;
};

}  // namespace tarvo::functors

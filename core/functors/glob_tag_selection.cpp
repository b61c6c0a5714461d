// GlobTagSelection: the glob-tag functor's format direction, choosing a file by selector.
// Tested by tests/core/functors/glob_tag_selection_test.cpp.

#include "functors/glob_tag_selection.h"

#include <algorithm>
#include <any>
#include <stdexcept>

#include "ascii.h"
#include "tarvo/utils.h"
#include "functor_results.h"

namespace tarvo::functors {
namespace {

// Digit width for names built from a digit selector or by "next" when no width is given, and for
// "next" when no newest tag gives a width.
constexpr int kDefaultWidth = 3;
// Digit width for "next" when there are no candidates and no width is given, so the first name
// carries "0001".
constexpr int kFirstVersionWidth = 4;

// The value under `key` only when it holds exactly a T; a missing key or a value of another type
// both give null.
template <typename T> const T* findAs(const Context& context, const std::string& key) {
    const auto found = context.find(key);
    return found == context.end() ? nullptr : std::any_cast<T>(&found->second);
}

// Aliases may be stored as a list of texts or as a list of values; from the second form only the
// texts are kept, so {"a", 3, "b"} gives {"a", "b"}. Any other type gives no aliases.
std::vector<std::string> readAliases(const Context& fields) {
    if (const auto* words = findAs<std::vector<std::string>>(fields, "alias")) return *words;
    std::vector<std::string> aliases;
    if (const auto* values = findAs<std::vector<std::any>>(fields, "alias")) {
        for (const std::any& value : *values) {
            if (const auto* word = std::any_cast<std::string>(&value)) aliases.push_back(*word);
        }
    }
    return aliases;
}

// A value that is not a Context gives the default definition, and "explicit" counts only when it
// holds a bool.
TagDefinition readTagDefinition(const std::any& value) {
    TagDefinition definition;
    const auto* fields = std::any_cast<Context>(&value);
    if (fields == nullptr) return definition;
    if (const auto* flag = findAs<bool>(*fields, "explicit")) definition.is_explicit = *flag;
    definition.aliases = readAliases(*fields);
    return definition;
}

// The tag text's leading integer when leadingInt yields one that is not negative (a tag "002"
// gives 2); otherwise the extractor is asked with the tag text.
int versionOfTagText(const std::string& tagText, VersionExtractor& extract) {
    const std::optional<int> number = leadingInt(tagText);
    if (number && *number >= 0) return *number;
    return extract(tagText);
}

// One listing of the directory per file, as each marker read is its own look at the
// directory; a failed read leaves the later files without tags.
void attachMarkerTags(const std::string& directory, std::vector<TaggedFile>& files) {
    for (TaggedFile& file : files) {
        MarkerTags markers = readMarkerTags(directory, file.filename);
        // Tags are kept before completeness is checked, so the file whose read failed still has
        // the tags read for it.
        file.tags = std::move(markers.tags);
        if (!markers.complete) return;
    }
}

// An empty text is not all digits, so an empty selector never takes the number rule.
bool isAllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), core::ascii::isDigit);
}

// Zeros go on the left up to the width: "7" at width 3 gives "007". Longer digits, such as "1234"
// at width 3, and widths of zero or less leave the text as it is.
std::string zeroPadded(std::string digits, int width) {
    if (width > 0 && digits.size() < static_cast<std::size_t>(width)) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return digits;
}

}  // namespace

// No "tags" variable, or one that is not a Context, gives no definitions.
TagDefinitions readTagDefinitions(const Context& variables) {
    TagDefinitions definitions;
    const auto* tags = findAs<Context>(variables, "tags");
    if (tags == nullptr) return definitions;
    for (const auto& [name, value] : *tags) definitions[name] = readTagDefinition(value);
    return definitions;
}

std::vector<TaggedFile> listTaggedFiles(const std::string& directory, TagCapture& capture,
                                        VersionExtractor& extract) {
    FileListing listing = listTagCandidates(directory, capture);
    std::vector<TaggedFile> files;
    bool complete = listing.complete;
    // A regex_error from a version computation stops the loop. The files built before it are kept
    // and the listing is marked incomplete.
    try {
        for (ListedFile& listed : listing.files) {
            TaggedFile file;
            // The version is computed before the moves below, since extract may read
            // listed.filename.
            file.version = listed.captured ? versionOfTagText(listed.tag, extract)
                                           : extract(listed.filename);
            file.filename = std::move(listed.filename);
            file.tag = std::move(listed.tag);
            files.push_back(std::move(file));
        }
    } catch (const std::regex_error&) {
        complete = false;
    }
    // Marker tags are read only for a complete list.
    if (complete) attachMarkerTags(directory, files);
    return files;
}

GlobTagSelection::GlobTagSelection(const SelectionRequest& request,
                                   const std::vector<TaggedFile>& candidates,
                                   const TagDefinitions& definitions)
    : request_(request), candidates_(candidates), definitions_(definitions) {}

// No selector picks the highest version, explicitly tagged files included. When no version exceeds
// -1, latest gives null and the first listed file is used.
FormatResult GlobTagSelection::select() const {
    if (candidates_.empty()) return selectWithoutCandidates();
    if (!request_.selector) {
        const TaggedFile* newest = latest(false);
        return core::formatSuccess((newest != nullptr ? *newest : candidates_.front()).filename);
    }
    // A digit selector builds a name from the pattern without looking at the candidates.
    if (numberRuleApplies()) return core::formatSuccess(numberedFromSelector());
    return selectBySelectorWords();
}

FormatResult GlobTagSelection::selectWithoutCandidates() const {
    if (!request_.selector) return noFilesMatching();
    if (numberRuleApplies()) return core::formatSuccess(numberedFromSelector());
    // "next" matches in any case. With no candidates the first version is 1, padded to the width
    // given or to 4 digits.
    if (core::toLower(*request_.selector) == "next" && request_.pattern.has_placeholder) {
        return core::formatSuccess(request_.pattern.withTag(zeroPadded("1", widthOr(kFirstVersionWidth))));
    }
    return noFilesMatching();
}

FormatResult GlobTagSelection::selectBySelectorWords() const {
    // Words are tried in order, and the first that yields a file wins. The failure message quotes
    // the selector as given, not lower-cased.
    for (const std::string& word : wordsFor(core::toLower(*request_.selector))) {
        if (std::optional<std::string> name = fileForWord(word)) return core::formatSuccess(std::move(*name));
    }
    return core::formatFailure("No files found with tags: " + *request_.selector);
}

bool GlobTagSelection::numberRuleApplies() const {
    return request_.selector && isAllDigits(*request_.selector) &&
           request_.pattern.has_placeholder;
}

// The number is rewritten by to_string, so its own leading zeros give way to the padding: "0012"
// at width 3 becomes "012".
std::string GlobTagSelection::numberedFromSelector() const {
    // Digits only, so the one way to fail is a value beyond the int range.
    const std::optional<int> number = leadingInt(*request_.selector);
    if (!number) throw std::out_of_range("stoi");
    return request_.pattern.withTag(zeroPadded(std::to_string(*number), widthOr(kDefaultWidth)));
}

// Candidates with no version above zero leave highest at 0, so the next number is 1. Tags "002"
// and "005" (versions 2 and 5) give highest 5, width 3, and the name with "006".
std::string GlobTagSelection::nextNumbered() const {
    int highest = 0;
    for (const TaggedFile& file : candidates_) highest = std::max(highest, file.version);
    int width = kDefaultWidth;
    if (request_.width) {
        width = widthOr(kDefaultWidth);
    } else if (highest > 0) {
        // Keep the width the newest file was written with (shot_v002 -> 3 digits).
        const auto newest = std::find_if(candidates_.begin(), candidates_.end(),
                                         [&](const TaggedFile& f) { return f.version == highest; });
        // A candidate with the highest version always exists here, because highest only rose above
        // 0 from some candidate's version.
        if (!newest->tag.empty()) width = static_cast<int>(newest->tag.size());
    }
    // Widened so that a highest version of INT_MAX still gives a correct next number.
    const long long next = static_cast<long long>(highest) + 1;
    return request_.pattern.withTag(zeroPadded(std::to_string(next), width));
}

int GlobTagSelection::widthOr(int fallback) const {
    if (!request_.width) return fallback;
    // Width text that leadingInt cannot read falls back. A parsed zero or negative width means no
    // padding in zeroPadded.
    return leadingInt(*request_.width).value_or(fallback);
}

// Definitions are looked up by the lower-cased selector. A definition with aliases is replaced by
// those aliases, as stored and in their order; otherwise the selector itself is the only word.
std::vector<std::string> GlobTagSelection::wordsFor(const std::string& loweredSelector) const {
    const auto definition = definitions_.find(loweredSelector);
    if (definition != definitions_.end() && !definition->second.aliases.empty()) {
        return definition->second.aliases;
    }
    return {loweredSelector};
}

std::optional<std::string> GlobTagSelection::fileForWord(const std::string& word) const {
    // "latest" skips files carrying any explicit tag, unlike select without a selector.
    if (word == "latest") {
        const TaggedFile* newest = latest(true);
        if (newest == nullptr) return std::nullopt;
        return newest->filename;
    }
    // Without a placeholder, "next" is looked up like any other tag word.
    if (word == "next" && request_.pattern.has_placeholder) return nextNumbered();
    const TaggedFile* tagged = bestCarrying(word);
    if (tagged == nullptr) return std::nullopt;
    return tagged->filename;
}

// The strict comparison keeps the earliest file among equal versions and never chooses a version
// of -1 or below.
const TaggedFile* GlobTagSelection::latest(bool skipExplicitlyTagged) const {
    const TaggedFile* best = nullptr;
    int bestVersion = -1;
    for (const TaggedFile& file : candidates_) {
        if (skipExplicitlyTagged && carriesExplicitTag(file)) continue;
        if (file.version > bestVersion) {
            best = &file;
            bestVersion = file.version;
        }
    }
    return best;
}

// A file carrying any explicit tag counts only when the asked tag is explicit itself. Among equal
// versions the earliest listed file wins.
const TaggedFile* GlobTagSelection::bestCarrying(const std::string& tag) const {
    const bool askedForExplicit = isExplicit(tag);
    const TaggedFile* best = nullptr;
    for (const TaggedFile& file : candidates_) {
        if (std::find(file.tags.begin(), file.tags.end(), tag) == file.tags.end()) continue;
        if (!askedForExplicit && carriesExplicitTag(file)) continue;
        if (best == nullptr || file.version > best->version) best = &file;
    }
    return best;
}

bool GlobTagSelection::isExplicit(const std::string& tag) const {
    const auto definition = definitions_.find(tag);
    return definition != definitions_.end() && definition->second.is_explicit;
}

bool GlobTagSelection::carriesExplicitTag(const TaggedFile& file) const {
    return std::any_of(file.tags.begin(), file.tags.end(),
                       [&](const std::string& tag) { return isExplicit(tag); });
}

FormatResult GlobTagSelection::noFilesMatching() const {
    return core::formatFailure("No files found matching pattern: " + request_.pattern.text);
}

}  // namespace tarvo::functors

// GlobTagFunctor: versioned, tagged files; parse takes the newest, format picks by selector.
// Tested by tests/core/functors/glob_tag_functor_test.cpp.

#include "tarvo/functors/glob_tag_functor.h"

#include <any>

#include "tarvo/blocking_work.h"
#include "functors/glob_tag_listing.h"
#include "functors/glob_tag_selection.h"
#include "functors/input_value.h"
#include "tarvo/utils.h"
#include "functor_results.h"

namespace tarvo::functors {
namespace {

using core::parseFailure;
using core::formatFailure;

// What one output of the parse direction reports: the chosen file's name, its version, all of its
// marker tags, or only the first marker tag.
enum class OutputKind { Name, Version, Tags, Tag };

// An option word is compared in lowercase and names a kind only when it is one of these exact
// spellings. Any other word gives none, so kindOf goes on to the next option.
std::optional<OutputKind> kindOfOption(const std::string& option) {
    const std::string word = core::toLower(option);
    if (word == "v" || word == "ver" || word == "version") return OutputKind::Version;
    if (word == "tag") return OutputKind::Tag;
    if (word == "file" || word == "name" || word == "filename") return OutputKind::Name;
    if (word == "tags" || word == "tag_list") return OutputKind::Tags;
    return std::nullopt;
}

// Fallback that reads the output's own name in lowercase. Any name containing "tags" counts as
// Tags, so "old_tags" lists tags. Since that check comes first, only "tag" or "single_tag" give
// one tag. Every other name, "file" included, reports the file name.
OutputKind kindOfName(const std::string& outputName) {
    const std::string name = core::toLower(outputName);
    if (name == "v" || name == "ver" || name == "version") return OutputKind::Version;
    if (name == "tags" || name == "tag_list") return OutputKind::Tags;
    if (name.find("tags") != std::string::npos) return OutputKind::Tags;
    if (name == "tag" || name == "single_tag") return OutputKind::Tag;
    return OutputKind::Name;
}

// The first option that names a kind wins over the output's name. For example, an output called
// "tags" with options {"x", "ver"} reports the version, because "x" names nothing and "ver" does.
OutputKind kindOf(const FunctorOutput& output) {
    for (const std::string& option : output.options) {
        if (const std::optional<OutputKind> kind = kindOfOption(option)) return *kind;
    }
    return kindOfName(output.name);
}

// The version of a file in the parse direction: the placeholder's text as a number,
// else a version found in that text, else one found in the whole name.
int versionOf(const ListedFile& file, VersionExtractor& extract) {
    // A tag of "12" gives 12 directly. A tag of "v3-beta" has no leading digits, so the version
    // pattern is searched in it. A tag of "-2" is read as -2, is rejected for being negative, and
    // is searched as well.
    if (!file.tag.empty()) {
        const std::optional<int> number = leadingInt(file.tag);
        if (number && *number >= 0) return *number;
        const int fromTag = extract(file.tag);
        if (fromTag >= 0) return fromTag;
    }
    // The whole file name is searched only when the tag is empty or neither reading of it gave a
    // version of at least 0. A result of -1 from here means the file has no version.
    return extract(file.filename);
}

// `file` points into a FileListing's files vector, so it is valid only while that vector is
// unchanged. A version of -1 means no version was found.
struct BestFile {
    const ListedFile* file = nullptr;
    int version = -1;
};

// What the parse direction takes from the directory.
struct NewestFile {
    // Holds the vector that best.file points into, so the chosen file and the storage it points at
    // travel together in one value.
    FileListing listing;
    BestFile best;
    std::vector<std::string> tags;
};

// Highest version, the earlier file on ties; the first file when none has a version.
BestFile findBestFile(const std::vector<ListedFile>& files, VersionExtractor& extract) {
    // Reads front(), so `files` must not be empty; findNewestFile returns before calling this on
    // an empty listing. A file replaces the current best only with a strictly greater version. For
    // example, versions [-1, 4, 4, 2] pick the second file.
    BestFile best{&files.front(), -1};
    for (const ListedFile& file : files) {
        const int version = versionOf(file, extract);
        if (version > best.version) best = {&file, version};
    }
    return best;
}

// Each tag is wrapped in its own std::any, so the Tags output is one std::any holding a
// std::vector<std::any> of strings.
std::any tagList(const std::vector<std::string>& tags) {
    return std::vector<std::any>(tags.begin(), tags.end());
}

// Only the Name kind carries the several-candidates flag; version, tag list and single tag are
// reported without it. Tag gives the first marker tag in listing order, or an empty string when
// the file has none.
ResolvedValue valueOfKind(OutputKind kind, const BestFile& best,
                          const std::vector<std::string>& tags, bool severalCandidates) {
    switch (kind) {
        case OutputKind::Version: return ResolvedValue{best.version, false};
        case OutputKind::Tags: return ResolvedValue{tagList(tags), false};
        case OutputKind::Tag:
            return ResolvedValue{tags.empty() ? std::string() : tags.front(), false};
        case OutputKind::Name: break;
    }
    return ResolvedValue{best.file->filename, severalCandidates};
}

// Leaves `field` unchanged when the key is absent or its value holds anything other than a
// std::string; a value of another type is ignored rather than reported.
void overrideText(const Context& overrides, const std::string& key, std::string& field) {
    const auto found = overrides.find(key);
    if (found == overrides.end()) return;
    if (const auto* text = std::any_cast<std::string>(&found->second)) field = *text;
}

// A missing trailing input gives none rather than an empty string, so format can tell an omitted
// selector or width from an empty one.
std::optional<std::string> optionalInput(const std::vector<InputValue>& inputs,
                                         std::size_t index) {
    if (index >= inputs.size()) return std::nullopt;
    return inputValueToString(inputs[index]);
}

}  // namespace

GlobTagFunctor::~GlobTagFunctor() = default;

// Works on a copy of config_, which this const method leaves untouched. A "tag_config" variable
// that does not hold a Context changes nothing.
GlobTagConfig GlobTagFunctor::getConfig(const FunctorContext& context) const {
    GlobTagConfig config = config_;
    const auto found = context.variables.find("tag_config");
    if (found == context.variables.end()) return config;
    if (const auto* overrides = std::any_cast<Context>(&found->second)) {
        overrideText(*overrides, "separator", config.separator);
        overrideText(*overrides, "version_pattern", config.version_pattern);
    }
    return config;
}

namespace {

// Everything here works on the arguments' copies and its own values, so that
// the host may let its lock go for the listings. The patterns are compiled
// before the listing and freed after it.
NewestFile findNewestFile(const std::string& directory, const TagPattern& pattern,
                          const std::string& versionPattern) {
    // Both engines are declared before `listing`, so they are made before the BlockingWork scope
    // begins and destroyed after it ends, as the header requires.
    TagCapture capture(pattern);
    VersionExtractor extract(versionPattern);
    NewestFile newest;
    const BlockingWork listing;
    newest.listing = listTagCandidates(directory, capture);
    // An empty listing returns with best.file still null; parse checks the files before it reads
    // best.
    if (newest.listing.files.empty()) return newest;
    newest.best = findBestFile(newest.listing.files, extract);
    // A second scan of the same directory, still inside the BlockingWork scope. Only its tags are
    // kept, not its completeness flag.
    newest.tags = readMarkerTags(directory, newest.best.file->filename).tags;
    return newest;
}

}  // namespace

ParseResult GlobTagFunctor::parse(const std::vector<InputValue>& inputs,
                                  const std::vector<FunctorOutput>& outputs,
                                  const FunctorContext& context) {
    if (inputs.empty()) return parseFailure("No pattern provided");
    const std::string pattern = inputValueToString(inputs.front());
    const GlobTagConfig config = getConfig(context);
    // The parse direction picks by version alone: no selector, width or tag definitions take part
    // here.
    const NewestFile newest =
        findNewestFile(std::string(context.parent), expandTagPlaceholder(pattern), config.version_pattern);
    // A missing directory also ends here, because scanDirectory treats it as having no entries.
    if (newest.listing.files.empty()) return parseFailure("No matches for pattern: " + pattern);
    const BestFile& best = newest.best;
    const std::vector<std::string>& tags = newest.tags;
    // Several candidates mark the file-name output even though the newest is picked. For example,
    // three files matching "app-%TAG%.zip" set the flag on the name output.
    const bool severalCandidates = newest.listing.files.size() > 1;

    ParseResult result;
    result.success = true;
    result.message = "Success";
    for (const FunctorOutput& output : outputs) {
        result.outputs[output.name] = valueOfKind(kindOf(output), best, tags, severalCandidates);
    }
    return result;
}

FormatResult GlobTagFunctor::format(const std::vector<InputValue>& inputs,
                                    const FunctorContext& context) {
    if (inputs.empty()) return formatFailure("No input provided");
    const GlobTagConfig config = getConfig(context);
    const TagDefinitions definitions = readTagDefinitions(context.variables);
    SelectionRequest request;
    request.pattern = expandTagPlaceholder(inputValueToString(inputs.front()));
    // Input 1 is the selector and input 2 the width; either may be absent.
    request.selector = optionalInput(inputs, 1);
    request.width = optionalInput(inputs, 2);

    // Compiled before the listing and freed after it, as in findNewestFile.
    TagCapture capture(request.pattern);
    // Made outside the lambda so that they are compiled before the BlockingWork scope inside it
    // and freed after that scope ends.
    VersionExtractor extract(config.version_pattern);
    // The lambda takes its own copy of the parent directory and does only the listing inside the
    // BlockingWork scope.
    const std::vector<TaggedFile> candidates = [directory = context.parent, &capture, &extract] {
        const BlockingWork listing;
        return listTaggedFiles(directory, capture, extract);
    }();
    // The format result is whatever GlobTagSelection::select returns for this request, the listed
    // candidates and the definitions.
    return GlobTagSelection(request, candidates, definitions).select();
}

}  // namespace tarvo::functors

// GlobTagFunctor: versioned, tagged files found by pattern.
// Tested by tests/core/functors/glob_tag_functor_test.cpp and glob_tag_selection_test.cpp.

#pragma once

#include <map>
#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/functor_types.h"
#include "tarvo/ifunctor.h"
#include "tarvo/types.h"

namespace tarvo::functors {

// How versions are read from file names; the functor variable "tag_config" can override
// the two texts for one call.
struct TARVO_API GlobTagConfig {
    std::map<std::string, std::string> properties;
    // First capture group: the decimal version number.
    std::string version_pattern = "v(\\d+)";
    std::string separator = "_";
};

// One versioned file of a directory.
struct TARVO_API TaggedFile {
    std::string filename;
    // The text that stood where the pattern's placeholder is ("" when there is none).
    std::string tag;
    int version = -1;
    // Tags from the marker files "." + stem + "." + tag, in listing order.
    std::vector<std::string> tags;
};

// What a tag name means, read from the functor variable "tags".
struct TARVO_API TagDefinition {
    // An explicit tag is only selected when asked for by name: files carrying it are
    // left out of "latest" and of requests for tags that are not explicit.
    bool is_explicit = false;
    // The words the tag name stands for, tried in order.
    std::vector<std::string> aliases;
};

// Finds versioned files in the directory given as the functor context's parent, by a
// file-name pattern whose "%TAG%" stands for the version text (shot_v%TAG%.exr). Every
// call lists the directory afresh.
class TARVO_API GlobTagFunctor : public IFunctor {
public:
    GlobTagFunctor() = default;
    ~GlobTagFunctor() override;

    // The highest-versioned file: its name, version and tags, by output name or option.
    ParseResult parse(const std::vector<InputValue>& inputs,
                      const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;

    // The file a selector asks for (a tag, "latest"), or the name for an explicit version
    // number or for "next".
    FormatResult format(const std::vector<InputValue>& inputs,
                        const FunctorContext& context) override;

    // The functor's configuration with the overrides of the variable "tag_config".
    GlobTagConfig getConfig(const FunctorContext& context) const;

private:
    GlobTagConfig config_;
};

}  // namespace tarvo::functors

// GlobFunctor: the entry names of a directory that fit a case-insensitive wildcard pattern.
// Tested by tests/core/functors/glob_functor_test.cpp.

#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/functor_types.h"
#include "tarvo/ifunctor.h"
#include "tarvo/types.h"

namespace tarvo::functors {

// Looks up entry names in the directory given as the functor context's parent with a
// case-insensitive wildcard pattern ("*" and "?"). Listings are cached per directory and
// pattern for the lifetime of the instance and never refreshed.
class TARVO_API GlobFunctor : public IFunctor {
public:
    GlobFunctor() = default;
    ~GlobFunctor() override;

    // Sorted names of the entries of `directory` that match `pattern`. A missing or
    // unreadable directory gives no names; a listing cut short keeps what it found.
    std::vector<std::string> cachedGlobFiles(const std::string& directory,
                                             const std::string& pattern);

    // The first match for the pattern in the first input, ambiguous when several matched.
    ParseResult parse(const std::vector<InputValue>& inputs,
                      const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;

    // The first match over all patterns; with two or more inputs the last one is a
    // fallback text, used when nothing matched and the text counts as true.
    FormatResult format(const std::vector<InputValue>& inputs,
                        const FunctorContext& context) override;

private:
    // Key: directory, one NUL character, pattern.
    std::unordered_map<std::string, std::vector<std::string>> globCache_;
};

}  // namespace tarvo::functors

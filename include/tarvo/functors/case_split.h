// The split functors: a word cut at camel case or at "_", and joined again.
// Tested by tests/core/functors/case_split_test.cpp.

#pragma once

#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/functor_types.h"
#include "tarvo/ifunctor.h"
#include "tarvo/types.h"

namespace tarvo::functors {

// Cuts one word into parts and hands them out to the outputs (parse), or joins values
// into one word (format). Output options: "?" optional, "+" greedy, an index such as 0
// or -1, or an inclusive range such as 0-1. Subclasses only say how a word is cut and
// joined.
class TARVO_API AbstractSplitPartsFunctor : public IFunctor {
public:
    AbstractSplitPartsFunctor() = default;

    ParseResult parse(const std::vector<InputValue>& inputs,
                      const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    FormatResult format(const std::vector<InputValue>& inputs,
                        const FunctorContext& context) override;

    // The parts of `text`, in text order.
    virtual std::vector<std::string> splitStringToParts(const std::string& text) const = 0;
    virtual std::string combinePartsToString(const std::vector<std::string>& parts) const = 0;
};

// Parts break where a lower-case letter meets an upper-case one, and before the last
// capital of a run of capitals that is followed by a lower-case letter (HTTPServer).
// Joined as lowerCamelCase.
class TARVO_API SplitCamelCaseFunctor : public AbstractSplitPartsFunctor {
public:
    SplitCamelCaseFunctor() = default;

    std::vector<std::string> splitStringToParts(const std::string& text) const override;
    std::string combinePartsToString(const std::vector<std::string>& parts) const override;
};

// Parts are the fields between "_".
class TARVO_API SplitSnakeCaseFunctor : public AbstractSplitPartsFunctor {
public:
    SplitSnakeCaseFunctor() = default;

    std::vector<std::string> splitStringToParts(const std::string& text) const override;
    std::string combinePartsToString(const std::vector<std::string>& parts) const override;
};

}  // namespace tarvo::functors

// LexiconFunctor: synonyms to canonical values and back.
// Tested by tests/core/functors/lexicon_functor_test.cpp.

#pragma once

#include <vector>

#include "tarvo/export.h"
#include "tarvo/functor_types.h"
#include "tarvo/ifunctor.h"
#include "tarvo/types.h"

namespace tarvo::functors {

// Maps the synonyms a location may use to canonical values (parse) and back to the
// preferred synonym (format). The lexicon is read from the call's variables under
// "lexicon" on every call: category -> canonical value -> synonyms.
class TARVO_API LexiconFunctor : public IFunctor {
public:
    LexiconFunctor() = default;

    // Each output names a category; "?" makes an unknown text pass through unchanged.
    ParseResult parse(const std::vector<InputValue>& inputs,
                      const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    // Inputs (value) or (category, value).
    FormatResult format(const std::vector<InputValue>& inputs,
                        const FunctorContext& context) override;
};

}  // namespace tarvo::functors

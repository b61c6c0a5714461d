// The lower-, upper- and title-case functors.
// Tested by tests/core/functors/case_conversion_test.cpp.

#pragma once

#include <vector>

#include "tarvo/export.h"
#include "tarvo/functor_types.h"
#include "tarvo/ifunctor.h"
#include "tarvo/types.h"

namespace tarvo::functors {

// The three case functors hand the converted first input to every output (parse)
// or return it as the text (format). ASCII only, whatever the process locale.

class TARVO_API ConvertLowerCaseFunctor : public IFunctor {
public:
    ConvertLowerCaseFunctor() = default;

    ParseResult parse(const std::vector<InputValue>& inputs,
                      const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    FormatResult format(const std::vector<InputValue>& inputs,
                        const FunctorContext& context) override;
};

class TARVO_API ConvertUpperCaseFunctor : public IFunctor {
public:
    ConvertUpperCaseFunctor() = default;

    ParseResult parse(const std::vector<InputValue>& inputs,
                      const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    FormatResult format(const std::vector<InputValue>& inputs,
                        const FunctorContext& context) override;
};

// Upper-cases the first letter of every word (words break at white space, "-" and "_").
class TARVO_API ConvertTitleCaseFunctor : public IFunctor {
public:
    ConvertTitleCaseFunctor() = default;

    ParseResult parse(const std::vector<InputValue>& inputs,
                      const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    FormatResult format(const std::vector<InputValue>& inputs,
                        const FunctorContext& context) override;
};

}  // namespace tarvo::functors

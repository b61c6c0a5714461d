// IFunctor: the interface of a named transformation in parse and format direction.
// Tested through the built-in functors by tests/core/functors/ and tests/core/builtins_test.cpp.

#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/functor_types.h"
#include "tarvo/types.h"

namespace tarvo {

// A named transformation in parse (text to outputs) and format (values to text) direction.
// The order of the virtual operations is part of the binary interface.
class TARVO_API IFunctor {
public:
    virtual ~IFunctor() = default;

    virtual ParseResult parse(const std::vector<InputValue>& inputs,
                              const std::vector<FunctorOutput>& outputs,
                              const FunctorContext& context) = 0;
    virtual FormatResult format(const std::vector<InputValue>& inputs,
                                const FunctorContext& context) = 0;
};

using FunctorFactory = std::function<std::shared_ptr<IFunctor>()>;

}  // namespace tarvo

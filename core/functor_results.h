// parseFailure and formatFailure: the failed result records of functors and the evaluator.
// Tested by tests/core/expressions/expression_evaluator_test.cpp and the functor tests.

#pragma once

#include <string>
#include <utility>

#include "tarvo/functor_types.h"

// The result records functors and the evaluator hand back, built in one place.
namespace tarvo::core {

inline ParseResult parseFailure(std::string message) {
    ParseResult result;
    result.message = std::move(message);
    return result;
}

inline FormatResult formatFailure(std::string message) {
    FormatResult result;
    result.message = std::move(message);
    return result;
}

inline FormatResult formatSuccess(std::string output) {
    FormatResult result;
    result.success = true;
    result.message = "Success";
    result.output = std::move(output);
    return result;
}

}  // namespace tarvo::core

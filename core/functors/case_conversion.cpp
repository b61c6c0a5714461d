// The lower-, upper- and title-case functors, in parse and format direction.
// Tested by tests/core/functors/case_conversion_test.cpp.

#include "tarvo/functors/case_conversion.h"

#include "functors/input_value.h"
#include "tarvo/utils.h"

namespace tarvo::functors {
namespace {

using Conversion = std::string (*)(const std::string&);

// Converts only the first input, so any further inputs are ignored. Every requested output
// receives the same converted text, with the second field of its ResolvedValue false; in
// case_split's values() that field marks an ambiguous span. With no outputs the result is still a
// success, just with an empty output map.
ParseResult parseConverted(const std::vector<InputValue>& inputs,
                           const std::vector<FunctorOutput>& outputs, Conversion convert) {
    ParseResult result;
    if (inputs.empty()) {
        result.message = "No input value provided";
        return result;
    }
    // Converted once, before the loop, so all outputs share one conversion.
    const std::string converted = convert(inputValueToString(inputs.front()));
    for (const FunctorOutput& output : outputs) {
        result.outputs[output.name] = ResolvedValue{converted, false};
    }
    result.success = true;
    result.message = "Success";
    return result;
}

// Works like parseConverted: only the first input is converted and written as the single output.
// Its empty-input message ("values") differs from the parse one.
FormatResult formatConverted(const std::vector<InputValue>& inputs, Conversion convert) {
    FormatResult result;
    if (inputs.empty()) {
        result.message = "No input values provided";
        return result;
    }
    result.success = true;
    result.message = "Success";
    // success and message are set before output, but nothing reads them in between, so the order
    // carries no meaning.
    result.output = convert(inputValueToString(inputs.front()));
    return result;
}

}  // namespace

// Each of the six functor methods ignores the context and hands its inputs to the shared helper,
// together with the matching core conversion.
ParseResult ConvertLowerCaseFunctor::parse(const std::vector<InputValue>& inputs,
                                           const std::vector<FunctorOutput>& outputs,
                                           const FunctorContext& /*context*/) {
    return parseConverted(inputs, outputs, core::toLower);
}

FormatResult ConvertLowerCaseFunctor::format(const std::vector<InputValue>& inputs,
                                             const FunctorContext& /*context*/) {
    return formatConverted(inputs, core::toLower);
}

ParseResult ConvertUpperCaseFunctor::parse(const std::vector<InputValue>& inputs,
                                           const std::vector<FunctorOutput>& outputs,
                                           const FunctorContext& /*context*/) {
    return parseConverted(inputs, outputs, core::toUpper);
}

FormatResult ConvertUpperCaseFunctor::format(const std::vector<InputValue>& inputs,
                                             const FunctorContext& /*context*/) {
    return formatConverted(inputs, core::toUpper);
}

ParseResult ConvertTitleCaseFunctor::parse(const std::vector<InputValue>& inputs,
                                           const std::vector<FunctorOutput>& outputs,
                                           const FunctorContext& /*context*/) {
    return parseConverted(inputs, outputs, core::toTitle);
}

FormatResult ConvertTitleCaseFunctor::format(const std::vector<InputValue>& inputs,
                                             const FunctorContext& /*context*/) {
    return formatConverted(inputs, core::toTitle);
}

}  // namespace tarvo::functors

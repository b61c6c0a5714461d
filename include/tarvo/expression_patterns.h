// ExpressionPatterns: the regular expressions of the expression syntax.
// Tested by tests/core/records_test.cpp and tests/core/expressions/expression_scanner_test.cpp.

#pragma once

#include <regex>

namespace tarvo::ExpressionPatterns {

// Built once per binary during static initialisation and only read afterwards.
inline const std::regex FUNCTOR_CALL{R"(\$([a-zA-Z_][a-zA-Z0-9_.]*)\s*(?:\((.*)\))?)"};
inline const std::regex ARGUMENT_SPLIT{R"(,(?![^(){}]*[)}]))"};
inline const std::regex VARIABLE_EXTRACT{R"(\{([^}]+)\})"};
inline const std::regex ARROW_OPERATOR{R"(\s*->\s*)"};

}  // namespace tarvo::ExpressionPatterns

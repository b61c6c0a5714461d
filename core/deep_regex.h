#pragma once

#include <regex>
#include <string>

namespace tarvo::core {

// std::regex matching that survives long subjects. libstdc++'s matcher
// recurses about once per character of the subject, so a location segment of a
// hundred thousand characters overflows a thread's stack and kills the process.
// Short subjects (the normal case) are matched in place; long ones on a helper
// thread whose stack is sized for the subject. Results equal those of
// std::regex_match and std::regex_search; when no such thread can be had, the
// std::regex_error error_stack is raised, as for a matcher out of stack.
bool regexMatch(const std::string& text, std::smatch& match, const std::regex& pattern);
bool regexMatch(const std::string& text, const std::regex& pattern);
bool regexSearch(const std::string& text, const std::regex& pattern,
                 std::regex_constants::match_flag_type flags = std::regex_constants::match_default);

}  // namespace tarvo::core

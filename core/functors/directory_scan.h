// scanDirectory: one listing of a directory that reports failures instead of throwing.
// Tested by tests/core/functors/glob_functor_test.cpp and glob_tag_selection_test.cpp.

#pragma once

#include <filesystem>
#include <functional>

namespace tarvo::functors {

// Visits the entries of `directory` (symbolic links followed to find it) in the order
// the file system yields them, until `visit` returns false. A path that is missing or is
// no directory has no entries. Returns false when the directory could not be opened or
// reading it failed part-way; the entries visited before the failure stay visited.
// Never throws for file-system errors: callers decide what a short listing means.
bool scanDirectory(const std::filesystem::path& directory,
                   const std::function<bool(const std::filesystem::directory_entry&)>& visit);

}  // namespace tarvo::functors

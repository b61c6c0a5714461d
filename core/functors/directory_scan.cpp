// scanDirectory: one listing of a directory that reports failures instead of throwing.
// Tested by tests/core/functors/glob_functor_test.cpp and glob_tag_selection_test.cpp.

#include "functors/directory_scan.h"

#include <system_error>

namespace tarvo::functors {

namespace fs = std::filesystem;

bool scanDirectory(const fs::path& directory,
                   const std::function<bool(const fs::directory_entry&)>& visit) {
    std::error_code error;
    const fs::file_status status = fs::status(directory, error);
    if (!fs::is_directory(status)) return !error || status.type() == fs::file_type::not_found;
    const fs::directory_iterator end;
    for (fs::directory_iterator it(directory, error); !error && it != end; it.increment(error)) {
        if (!visit(*it)) return true;
    }
    return !error;
}

}  // namespace tarvo::functors

// walkSchemaFiles: the schema files below a search directory, skipping what cannot be listed.
// Tested by tests/core/schema/discovery_faults_test.cpp.

#include "schema/schema_file_walk.h"

#include <string.h>

#include <string>
#include <system_error>
#include <vector>

#include "tarvo/logging.h"

namespace fs = std::filesystem;

namespace tarvo::core {
namespace {

// The C library's text for the error, untranslated. message() translates it
// through the message catalogue, under a lock of the whole process that a fork
// from another thread would leave held in the child; the walk runs where the
// host may have let its own lock go, and so where another thread may fork.
std::string describe(const std::error_code& error) {
    if (error.category() != std::generic_category() && error.category() != std::system_category()) {
        return error.message();
    }
#if defined(__GLIBC__)
    const char* text = strerrordesc_np(error.value());
    return text != nullptr ? std::string(text) : "error " + std::to_string(error.value());
#elif defined(__APPLE__)
    // Apple's C library reads its own table here, without a catalogue.
    char text[128];
    return strerror_r(error.value(), text, sizeof text) == 0 ? std::string(text)
                                                             : "error " + std::to_string(error.value());
#else
    return error.message();
#endif
}

// Whether the entry names a schema file; its own kind comes from the listing,
// and only a link is looked through.
bool isSchemaFile(const fs::directory_entry& entry, fs::file_status own) {
    if (entry.path().extension() != ".tarvo") return false;
    if (!fs::is_symlink(own)) return fs::is_regular_file(own);
    std::error_code error;
    const fs::file_status target = entry.status(error);
    // A dangling link is no file, and no fault either.
    if (error && target.type() != fs::file_type::not_found) reportUnreadable(entry.path(), error);
    return !error && fs::is_regular_file(target);
}

// Lists one directory: the schema files into `files`, the subdirectories (not
// links to them) into `subdirectories`.
void listDirectory(const fs::path& directory, std::vector<fs::path>& files,
                   std::vector<fs::path>& subdirectories) {
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        std::error_code entryError;
        const fs::file_status own = entries->symlink_status(entryError);
        if (entryError) {
            reportUnreadable(entries->path(), entryError);
        } else if (fs::is_directory(own)) {
            subdirectories.push_back(entries->path());
        } else if (isSchemaFile(*entries, own)) {
            files.push_back(entries->path());
        }
    }
    if (error) reportUnreadable(directory, error);
}

}  // namespace

void reportUnreadable(const fs::path& path, const std::error_code& error) {
    getLogger("tarvo.schema_loader")->warn("Cannot read {}: {}", path.string(), describe(error));
}

void walkSchemaFiles(const fs::path& directory, const SchemaFileVisitor& visit) {
    std::vector<fs::path> pending{directory};
    while (!pending.empty()) {
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        std::vector<fs::path> files;
        std::vector<fs::path> subdirectories;
        listDirectory(current, files, subdirectories);
        for (const fs::path& file : files) visit(file);
        // Depth first, in listing order.
        pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
    }
}

}  // namespace tarvo::core

// TempDirectory: a scratch directory for the functor tests, removed afterwards.

#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tarvo::testing {

// A fresh directory under the system's temporary directory, removed with everything in
// it when the object goes.
class TempDirectory {
public:
    TempDirectory() {
        std::string name = (std::filesystem::temp_directory_path() / "tarvo_test_XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = name;
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

    void touch(const std::string& name) const { std::ofstream(path_ / name).close(); }
    void touchAll(const std::vector<std::string>& names) const {
        for (const std::string& name : names) touch(name);
    }
    void makeDirectory(const std::string& name) const {
        std::filesystem::create_directory(path_ / name);
    }
    // A link that names itself: every look through it fails with "too many levels".
    void makeLoopingLink(const std::string& name) const {
        std::filesystem::create_symlink(name, path_ / name);
    }
    void makeDanglingLink(const std::string& name) const {
        std::filesystem::create_symlink("missing-target", path_ / name);
    }

    // Entry names in the order the directory yields them, for rules that depend on it.
    std::vector<std::string> listingOrder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Whichever of `names` the directory yields first.
    std::string listedFirst(const std::vector<std::string>& names) const {
        for (const std::string& listed : listingOrder()) {
            for (const std::string& name : names) {
                if (listed == name) return name;
            }
        }
        return {};
    }

private:
    std::filesystem::path path_;
};

}  // namespace tarvo::testing

// A whole schema file, discovered and loaded by a resolver of its own, then
// resolved both ways. The input is the file's text; comment lines in it steer
// the resolution without changing the schema:
//   "//@path <location>"   a location to resolve (relative ones lie under the
//                          schema's directory); without any, two defaults
//   "//@context <object>"  a JSON5 object as the context to write a location for
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <json/value.h>

#include "fuzz_input.h"
#include "resolvers/format_walk.h"
#include "resolvers/parse_walk.h"
#include "resolvers/resolver_engine.h"
#include "schema/schema_document.h"
#include "tarvo/registry.h"
#include "tarvo/schema/json5_reader.h"

namespace {

using namespace tarvo;
namespace fs = std::filesystem;

constexpr std::size_t kMaxLines = 4096;
constexpr std::size_t kMaxLocations = 4;
// Locations stay short: what a long location costs is measured by the
// benchmarks, and the fuzzer should spend its time on the schema.
constexpr std::size_t kMaxLocationLength = 96;
constexpr int kJsonDepthLimit = 100;

// The one directory on TARVO_SCHEMA_PATH for the life of the process; each
// input replaces the schema file in it.
class SchemaDirectory {
public:
    SchemaDirectory() {
        std::string pattern = (fs::temp_directory_path() / "tarvo-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
        setenv("TARVO_SCHEMA_PATH", path_.c_str(), 1);
    }
    ~SchemaDirectory() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    SchemaDirectory(const SchemaDirectory&) = delete;
    SchemaDirectory& operator=(const SchemaDirectory&) = delete;

    const fs::path& path() const { return path_; }

    void write(const std::uint8_t* data, std::size_t size) const {
        std::ofstream out(path_ / "fuzz.tarvo", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

private:
    fs::path path_;
};

Context contextFromText(const std::string& text) {
    std::istringstream in(text);
    Json::Value value;
    if (!core::parseJson5(in, value, nullptr, kJsonDepthLimit)) return {};
    return core::jsonToContext(value);
}

struct Requests {
    std::vector<std::string> locations;
    Context context;
};

Requests readRequests(const std::uint8_t* data, std::size_t size, const fs::path& directory) {
    Requests requests;
    bool contextGiven = false;
    std::string rest;
    for (const std::string& line : fuzz::inputLines(data, size, kMaxLines)) {
        if (fuzz::takePrefix(line, "//@path ", rest) && requests.locations.size() < kMaxLocations) {
            rest.resize(std::min(rest.size(), kMaxLocationLength));
            const bool absolute = !rest.empty() && (rest[0] == '/' || rest.find("://") != std::string::npos);
            requests.locations.push_back(absolute ? rest : (directory / rest).string());
        } else if (fuzz::takePrefix(line, "//@context ", rest)) {
            requests.context = contextFromText(rest);
            contextGiven = true;
        }
    }
    if (requests.locations.empty()) requests.locations = {(directory / "a" / "b").string(), "/a"};
    if (!contextGiven) requests.context = Context{{"name", std::string("a")}, {"version", 3}};
    return requests;
}

// A schema that cannot be built is a clean answer as long as it is an exception
// of the standard kind; anything else leaves the target and counts as a finding.
template <typename Operation>
void answer(Operation operation) {
    try {
        operation();
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SchemaDirectory directory;
    directory.write(data, size);
    const Requests requests = readRequests(data, size, directory.path());

    // A registry and engine per input, so that nothing one schema left behind
    // (cached schemas, instances, compiled graphs) reaches the next.
    core::Registry registry("fuzz-schema");
    resolvers::GenericResolver::Impl engine(registry, TarvoParseOptions(), "fuzz-schema", "");
    for (const std::string& location : requests.locations) {
        answer([&] { resolvers::contextFromPath(engine, location, std::nullopt, std::nullopt); });
    }
    answer([&] { resolvers::pathFromContext(engine, requests.context, std::nullopt, std::nullopt, false); });
    return 0;
}

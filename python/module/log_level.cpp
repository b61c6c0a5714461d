// set_log_level: the module's own switch of the loggers' level.
// Tested by tests/python/test_module.py.
#include "module/module_source.h"

#include <optional>
#include <string>

#include <spdlog/spdlog.h>

#include "module/binders.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

std::optional<spdlog::level::level_enum> levelNamed(const std::string& name) {
    if (name == "debug") return spdlog::level::debug;
    if (name == "info") return spdlog::level::info;
    if (name == "warn") return spdlog::level::warn;
    if (name == "error") return spdlog::level::err;
    if (name == "off") return spdlog::level::off;
    return std::nullopt;
}

// The module links the same spdlog as the core, so this reaches the core's
// loggers (until the next set_verbosity sets them from the verbosity again).
void setLogLevel(const std::string& level) {
    if (const auto matched = levelNamed(level)) {
        spdlog::set_level(*matched);
    }
}

}  // namespace

void defineSetLogLevel(py::module_& module) {
    module.def("set_log_level", &setLogLevel, "Set the spdlog log level (debug/info/warn/error/off)",
               py::arg("level"));
}

}  // namespace tarvo::python

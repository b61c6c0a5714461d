// The named loggers and the process-wide verbosity.
// Tested by tests/core/logging_test.cpp.

#pragma once

#include <memory>
#include <string>

#include <spdlog/logger.h>

#include "tarvo/export.h"
#include "tarvo/types.h"

namespace tarvo {

// Sets the process-wide verbosity and the level of every existing logger.
TARVO_API void setVerbosity(Verbosity verbosity);

// Integer form: values outside 0..4 are ignored.
TARVO_API void setVerbosity(int verbosity);

TARVO_API Verbosity getVerbosity();

namespace core {

// The logger registered under `name` in spdlog's registry, returned
// unchanged; made and registered when there is none, with the level and
// pattern of the verbosity of that moment. After spdlog::drop or drop_all,
// the next call outside a BlockingWork region returns the logger then
// registered under the name, or a new one, whoever still holds the old one.
// Inside a region the registry is not asked: the logger the name was last
// given outside one is returned, or a stand-in for a name never given.
TARVO_API std::shared_ptr<spdlog::logger> getLogger(const std::string& name);

}  // namespace core
}  // namespace tarvo

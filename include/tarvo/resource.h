// The descriptions of registered segmenters and functors.
// Tested by tests/core/records_test.cpp and tests/core/registry_test.cpp.

#pragma once

#include <string>
#include <vector>

#include "tarvo/export.h"
#include "tarvo/types.h"

namespace tarvo {

// Description of a registered segmenter; the base of a functor's description.
struct TARVO_API ExternalResource {
    std::string uid;
    std::string name;
    std::string module;
    Language language = Language::Other;
    std::string package;
};

// Description of a registered functor.
struct TARVO_API TarvoFunctorInfo : ExternalResource {
    std::vector<std::string> aliases;
};

}  // namespace tarvo

// The count of in-place edits to built schemas (see tarvo/schema_edits.h).
#include "tarvo/schema_edits.h"

#include <atomic>

namespace tarvo {
namespace {

// Only ever compared for change: the order of edits against other memory is
// given by whoever serialises edits and resolutions.
std::atomic<std::uint64_t>& edits() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

}  // namespace

void SchemaEdits::noteEdit() noexcept { edits().fetch_add(1, std::memory_order_relaxed); }

std::uint64_t SchemaEdits::count() noexcept { return edits().load(std::memory_order_relaxed); }

}  // namespace tarvo

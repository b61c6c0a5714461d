// RecordOwnership: whether a record that Python edits is Python's alone or may be read by a running call.
// Tested by tests/python/test_live_edits.py.
#pragma once

#include <typeinfo>

// A record that a Python object owns outright (made in Python, or a copy the
// core handed over) is read by no call into the core: calls take copies of
// their arguments, and the core reaches records only through what it holds
// itself. What an edit replaces in such a record can be freed at once. Any
// other record may lie inside one the core holds (a registry's schemas and
// everything below them, or a shared segment), where a running call may be
// reading it, and keeps what an edit replaces. When the answer is not
// certain, the record counts as the core's.
namespace tarvo::python {

class RecordOwnership {
public:
    // Whether the record of bound class `type` at `address` is held by its
    // Python object alone: one that owns it through its own holder with no
    // other share of it, or one that points into a record so held (its
    // keep-alive parent, followed upwards).
    static bool heldByPythonAlone(const void* address, const std::type_info& type);
};

}  // namespace tarvo::python

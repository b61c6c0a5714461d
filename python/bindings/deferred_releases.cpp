// DeferredReleases: the per-thread list of parked Python objects.
// Tested by tests/python/test_python_functor.py.
#include "module/module_source.h"

#include "bindings/deferred_releases.h"

#include <utility>

#include "bindings/python_call.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

struct ThreadReleases {
    bool active = false;
    std::vector<py::object> parked;
};

ThreadReleases& threadReleases() {
    thread_local ThreadReleases releases;
    return releases;
}

}  // namespace

DeferredReleases::DeferredReleases() : outermost_(!threadReleases().active) {
    threadReleases().active = true;
}

DeferredReleases::~DeferredReleases() {
    if (!outermost_) {
        return;
    }
    ThreadReleases& releases = threadReleases();
    // A finaliser run below may start a scope of its own, which then releases
    // what it parks itself; everything parked so far goes here.
    releases.active = false;
    std::vector<py::object> parked = std::move(releases.parked);
    releases.parked.clear();
    // A daemon thread ended by the interpreter's shutdown unwinds through
    // here without the interpreter lock: it forgets what it parked.
    if (!holdsInterpreterLock()) {
        for (py::object& object : parked) object.release();
        return;
    }
    parked.clear();
}

void DeferredReleases::release(py::object object) {
    ThreadReleases& releases = threadReleases();
    if (releases.active) {
        releases.parked.push_back(std::move(object));
    }
}

}  // namespace tarvo::python

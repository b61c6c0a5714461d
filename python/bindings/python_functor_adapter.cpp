// PythonFunctorAdapter: a Python object run by the core as a registered functor.
// Tested by tests/python/test_python_functor.py.
#include "bindings/python_functor_adapter.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "bindings/deferred_releases.h"
#include "bindings/functor_call.h"
#include "bindings/python_call.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

// A functor may outlive the interpreter inside a registry that the core keeps
// until the process ends; calling it then is an error, not a crash.
void requireInterpreter() {
    if (!Py_IsInitialized()) {
        throw std::runtime_error("The Python interpreter is no longer running");
    }
}

}  // namespace

PythonFunctorAdapter::PythonFunctorAdapter(py::object functor) : functor_(std::move(functor)) {}

// After the interpreter has gone, or while it shuts down on a thread that
// does not hold its lock (taking the lock then would end the thread from
// inside a destructor), the reference is forgotten, not released.
PythonFunctorAdapter::~PythonFunctorAdapter() {
    if (!Py_IsInitialized() || (Py_IsFinalizing() && !holdsInterpreterLock())) {
        functor_.release();
        return;
    }
    py::gil_scoped_acquire gil;
    DeferredReleases::release(std::move(functor_));
}

ParseResult PythonFunctorAdapter::parse(const std::vector<InputValue>& inputs,
                                        const std::vector<FunctorOutput>& outputs,
                                        const FunctorContext& context) {
    requireInterpreter();
    PythonCall call;
    const py::object& arguments = call.hold(parseArguments(inputs, outputs, context));
    const py::object& method = call.hold(functor_.attr("parse"));
    return resultFromPython<ParseResult>(call.call(method, arguments));
}

FormatResult PythonFunctorAdapter::format(const std::vector<InputValue>& inputs,
                                          const FunctorContext& context) {
    requireInterpreter();
    PythonCall call;
    const py::object& arguments = call.hold(formatArguments(inputs, context));
    const py::object& method = call.hold(functor_.attr("format"));
    return resultFromPython<FormatResult>(call.call(method, arguments));
}

void registerPythonFunctor(core::Registry& registry, const TarvoFunctorInfo& info, py::object functor) {
    auto adapter = std::make_shared<PythonFunctorAdapter>(std::move(functor));
    registry.registerFunctor(info, [adapter]() -> std::shared_ptr<IFunctor> { return adapter; });
}

}  // namespace tarvo::python

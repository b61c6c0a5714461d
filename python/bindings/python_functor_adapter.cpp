// PythonFunctorAdapter: a Python object run by the core as a registered functor.
// Tested by tests/python/test_python_functor.py and test_collectable.py.
#include "module/module_source.h"

#include "bindings/python_functor_adapter.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "bindings/deferred_releases.h"
#include "bindings/functor_call.h"
#include "bindings/python_call.h"
#include "bindings/registry_functors.h"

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

// A share of an adapter held by an IFunctor object in Python. Counted apart
// from the registry's shares, so that the collector is never shown the
// object by the registry while Python code may still call it through a loan.
class PythonFunctorAdapter::Loan {
public:
    explicit Loan(std::shared_ptr<PythonFunctorAdapter> adapter) : adapter_(std::move(adapter)) {
        ++adapter_->lent_;
    }
    ~Loan() { --adapter_->lent_; }
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;

private:
    std::shared_ptr<PythonFunctorAdapter> adapter_;
};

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
    return call.run([&] {
        const py::object& arguments = call.hold(parseArguments(inputs, outputs, context));
        return call.call(call.hold(method("parse")), arguments, resultFromPython<ParseResult>);
    });
}

FormatResult PythonFunctorAdapter::format(const std::vector<InputValue>& inputs,
                                          const FunctorContext& context) {
    requireInterpreter();
    PythonCall call;
    return call.run([&] {
        const py::object& arguments = call.hold(formatArguments(inputs, context));
        return call.call(call.hold(method("format")), arguments, resultFromPython<FormatResult>);
    });
}

// Making the arguments can run the collector, which may let the object go,
// so it is looked at only here.
py::object PythonFunctorAdapter::method(const char* name) const {
    if (!functor_) {
        throw std::runtime_error("The Python functor was released by the garbage collector");
    }
    return functor_.attr(name);
}

int PythonFunctorAdapter::visit(visitproc visit, void* arg) const {
    Py_VISIT(functor_.ptr());
    return 0;
}

void PythonFunctorAdapter::letGo() {
    if (functor_) {
        DeferredReleases::release(std::move(functor_));
    }
}

bool PythonFunctorAdapter::heldByOneLoanAlone() const {
    return lent_ == 1 && weak_from_this().use_count() == 1;
}

// The loan shares the adapter's address, so Python keeps seeing one IFunctor
// object for one adapter however often it is asked for.
std::shared_ptr<IFunctor> PythonFunctorAdapter::lend(std::shared_ptr<IFunctor> functor) {
    auto* adapter = dynamic_cast<PythonFunctorAdapter*>(functor.get());
    if (adapter == nullptr) {
        return functor;
    }
    auto loan = std::make_shared<Loan>(adapter->shared_from_this());
    return std::shared_ptr<IFunctor>(std::move(loan), adapter);
}

void registerPythonFunctor(core::Registry& registry, const TarvoFunctorInfo& info, py::object functor) {
    auto adapter = std::make_shared<PythonFunctorAdapter>(std::move(functor));
    RegistryFunctors::add(registry, adapter);
    registry.registerFunctor(info, [adapter]() -> std::shared_ptr<IFunctor> { return adapter; });
}

int visitHandedOut(IFunctor& functor, bool owned, visitproc visit, void* arg) {
    auto* adapter = dynamic_cast<PythonFunctorAdapter*>(&functor);
    if (!owned || adapter == nullptr || !adapter->heldByOneLoanAlone()) {
        return 0;
    }
    return adapter->visit(visit, arg);
}

void clearHandedOut(IFunctor& functor, bool owned) {
    auto* adapter = dynamic_cast<PythonFunctorAdapter*>(&functor);
    if (owned && adapter != nullptr && adapter->heldByOneLoanAlone()) {
        adapter->letGo();
    }
}

}  // namespace tarvo::python

// PythonFunctorAdapter: a Python object run by the core as a registered functor.
// Tested by tests/python/test_python_functor.py and test_collectable.py.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <pybind11/pybind11.h>

#include "tarvo/ifunctor.h"
#include "tarvo/registry.h"
#include "tarvo/resource.h"

namespace tarvo::python {

// Runs any Python object with `parse` and `format` methods as a functor of
// the core. It owns a reference to the object, so the functor keeps working
// after every other Python reference is gone; the methods are looked up at
// each call. Safe to call from any thread: it takes the interpreter lock.
//
// The registry that made it and the IFunctor objects it is handed to Python
// as share the adapter, and so its one reference; the garbage collector is
// shown that reference by whichever of them holds the adapter alone.
class PythonFunctorAdapter : public IFunctor, public std::enable_shared_from_this<PythonFunctorAdapter> {
public:
    explicit PythonFunctorAdapter(pybind11::object functor);
    ~PythonFunctorAdapter() override;
    PythonFunctorAdapter(const PythonFunctorAdapter&) = delete;
    PythonFunctorAdapter& operator=(const PythonFunctorAdapter&) = delete;

    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext& context) override;

    // Shows the collector the object. The interpreter lock is held.
    int visit(visitproc visit, void* arg) const;
    // Releases the object (once the outermost call into the core has ended);
    // calls from then on raise. The interpreter lock is held.
    void letGo();

    // Whether an IFunctor object handed to Python holds the adapter too.
    bool lentOut() const { return lent_ > 0; }
    // Whether one IFunctor object handed to Python is all that holds it.
    bool heldByOneLoanAlone() const;

    // `functor` as it is handed to Python: an adapter goes out on a loan
    // that the adapter counts; any other functor as it is.
    static std::shared_ptr<IFunctor> lend(std::shared_ptr<IFunctor> functor);

private:
    class Loan;

    // The method of the object, looked up now; raises once it was let go.
    pybind11::object method(const char* name) const;

    pybind11::object functor_;
    std::atomic<int> lent_{0};
};

// Registers `functor` under `info` with a factory that hands out one adapter
// around it. The caller holds the interpreter lock.
void registerPythonFunctor(core::Registry& registry, const TarvoFunctorInfo& info, pybind11::object functor);

// The collector's hooks for an IFunctor object handed to Python: it reports
// the object of an adapter that it alone holds, and lets go of it.
int visitHandedOut(IFunctor& functor, bool owned, visitproc visit, void* arg);
void clearHandedOut(IFunctor& functor, bool owned);

}  // namespace tarvo::python

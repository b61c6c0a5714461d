// PythonFunctorAdapter: a Python object run by the core as a registered functor.
// Tested by tests/python/test_python_functor.py.
#pragma once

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
class PythonFunctorAdapter : public IFunctor {
public:
    explicit PythonFunctorAdapter(pybind11::object functor);
    ~PythonFunctorAdapter() override;
    PythonFunctorAdapter(const PythonFunctorAdapter&) = delete;
    PythonFunctorAdapter& operator=(const PythonFunctorAdapter&) = delete;

    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext& context) override;

private:
    pybind11::object functor_;
};

// Registers `functor` under `info` with a factory that hands out one adapter
// around it. The caller holds the interpreter lock and the registry's mutex.
void registerPythonFunctor(core::Registry& registry, const TarvoFunctorInfo& info, pybind11::object functor);

}  // namespace tarvo::python

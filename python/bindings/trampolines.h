// PyIFunctor and PyISegmenter: the trampolines behind Python subclasses of the interfaces.
// Tested by tests/python/test_interfaces.py.
#pragma once

#include <string>
#include <vector>

#include "tarvo/ifunctor.h"
#include "tarvo/isegmenter.h"

// The objects behind Python subclasses of IFunctor and ISegmenter. Each
// operation looks up, at every call, the method of the core's name on the
// Python object that wraps this one, and raises the pure-virtual error when
// the subclass defines none.
namespace tarvo::python {

class PyIFunctor : public IFunctor {
public:
    ParseResult parse(const std::vector<InputValue>& inputs, const std::vector<FunctorOutput>& outputs,
                      const FunctorContext& context) override;
    FormatResult format(const std::vector<InputValue>& inputs, const FunctorContext& context) override;
};

class PyISegmenter : public ISegmenter {
public:
    std::string pathPattern() const override;
    std::vector<std::string> splitPath(const std::string& root_path, const std::string& path) const override;
    std::string joinSegments(const std::string& root_path,
                             const std::vector<std::string>& segments) const override;
    bool matchesRoot(const std::string& root_path, const std::string& path) const override;
};

}  // namespace tarvo::python

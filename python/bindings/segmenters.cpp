// The submodule tarvo.segmenters: the core's built-in segmenter classes.
// Tested by tests/python/test_builtins.py.
#include "module/module_source.h"

#include <memory>

#include <pybind11/pybind11.h>

#include "module/binders.h"
#include "tarvo/segmenters/filesystem_segmenter.h"
#include "tarvo/segmenters/uri_segmenter.h"

namespace py = pybind11;

namespace tarvo::python {

// The core's own classes; they inherit every method from ISegmenter. The
// third built-in, for query parameters, stays with the core.
void bindSegmenters(py::module_& module) {
    using segmenters::FilesystemSegmenter;
    using segmenters::URISegmenter;
    py::class_<FilesystemSegmenter, ISegmenter, std::shared_ptr<FilesystemSegmenter>>(module,
                                                                                      "FilesystemSegmenter")
        .def(py::init<>());
    py::class_<URISegmenter, ISegmenter, std::shared_ptr<URISegmenter>>(module, "URISegmenter")
        .def(py::init<>());
}

}  // namespace tarvo::python

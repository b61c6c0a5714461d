// TarvoSchemaInfo as a Python class.
// Tested by tests/python/test_schema_records.py.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "tarvo/schema.h"
#include "values/record_properties.h"
#include "values/value_binders.h"

namespace py = pybind11;

namespace tarvo::python {

void bindSchemaInfo(py::module_& module) {
    py::class_<TarvoSchemaInfo> cls(module, "TarvoSchemaInfo", "Metadata describing a discovered `.tarvo` schema.");
    cls.def(py::init<>());
    defOptionalTextProperty(cls, "path", &TarvoSchemaInfo::path);
    cls.def_readwrite("uid", &TarvoSchemaInfo::uid)
        .def_readwrite("root_path", &TarvoSchemaInfo::root_path)
        .def_readwrite("path_pattern", &TarvoSchemaInfo::path_pattern);
    defContextListProperty(cls, "context_filters", &TarvoSchemaInfo::context_filters);
    cls.def_readwrite("segmenter_uid", &TarvoSchemaInfo::segmenter_uid)
        .def_readwrite("functor_uids", &TarvoSchemaInfo::functor_uids)
        .def_readwrite("functor_aliases", &TarvoSchemaInfo::functor_aliases)
        .def_readwrite("endpoints", &TarvoSchemaInfo::endpoints);
    defOptionalTextProperty(cls, "extends", &TarvoSchemaInfo::extends);
}

}  // namespace tarvo::python

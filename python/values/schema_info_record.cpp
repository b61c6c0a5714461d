// TarvoSchemaInfo as a Python class.
// Tested by tests/python/test_schema_records.py.
#include "module/module_source.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "tarvo/schema.h"
#include "values/record_properties.h"
#include "values/value_binders.h"

namespace py = pybind11;

namespace tarvo::python {

// bindTypes runs this after bindResolvedValue and before bindSchemaRecords, so TarvoSchemaInfo is
// registered on the module before any class bound later names it.
void bindSchemaInfo(py::module_& module) {
    py::class_<TarvoSchemaInfo> cls(module, "TarvoSchemaInfo", "Metadata describing a discovered `.tarvo` schema.");
    // Python's no-argument constructor gives a TarvoSchemaInfo whose fields hold their C++ default
    // values.
    cls.def(py::init<>());
    // The optional text fields path and extends share one helper, context_filters uses the
    // context-list helper, and every other field goes through defRetiringReadWrite.
    defOptionalTextProperty(cls, "path", &TarvoSchemaInfo::path);
    defRetiringReadWrite(cls, "uid", &TarvoSchemaInfo::uid);
    defRetiringReadWrite(cls, "root_path", &TarvoSchemaInfo::root_path);
    defRetiringReadWrite(cls, "path_pattern", &TarvoSchemaInfo::path_pattern);
    defContextListProperty(cls, "context_filters", &TarvoSchemaInfo::context_filters);
    defRetiringReadWrite(cls, "segmenter_uid", &TarvoSchemaInfo::segmenter_uid);
    defRetiringReadWrite(cls, "functor_uids", &TarvoSchemaInfo::functor_uids);
    defRetiringReadWrite(cls, "functor_aliases", &TarvoSchemaInfo::functor_aliases);
    defRetiringReadWrite(cls, "endpoints", &TarvoSchemaInfo::endpoints);
    defOptionalTextProperty(cls, "extends", &TarvoSchemaInfo::extends);
}

}  // namespace tarvo::python

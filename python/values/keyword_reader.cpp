// KeywordReader: how the keyword constructors of the records read their keys.
// Tested by tests/python/test_records.py and test_functor_records.py.
#include "module/module_source.h"

#include "values/keyword_reader.h"

#include <pybind11/stl.h>

#include "values/conversions.h"

namespace py = pybind11;

namespace tarvo::python {

std::optional<py::object> KeywordReader::get(const char* key) const {
    // A key passed as None still counts as given. Only context treats None as leaving the default.
    if (!kwargs_.contains(key)) {
        return std::nullopt;
    }
    // The new py::object holds its own reference, so the value stays alive apart from kwargs.
    return py::object(kwargs_[key]);
}

void KeywordReader::text(const char* key, std::string& field) const {
    if (auto given = get(key)) {
        field = pythonToText(*given);
    }
}

void KeywordReader::optionalText(const char* key, std::optional<std::string>& field) const {
    if (auto given = get(key)) {
        field = pythonToOptionalText(*given);
    }
}

void KeywordReader::flag(const char* key, bool& field) const {
    // flag and texts delegate to value<T>, so bool and std::vector<std::string> go through the
    // library's casters via castOrThrow.
    value(key, field);
}

void KeywordReader::texts(const char* key, std::vector<std::string>& field) const {
    value(key, field);
}

void KeywordReader::context(const char* key, Context& field) const {
    // A missing key and an explicit None both leave the field's default.
    if (auto given = get(key); given && !given->is_none()) {
        field = pythonToAnyMap(*given);
    }
}

void KeywordReader::inputValue(const char* key, InputValue& field) const {
    if (auto given = get(key)) {
        field = pythonToInputValue(*given);
    }
}

}  // namespace tarvo::python

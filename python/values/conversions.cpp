// The conversions between context values and Python objects, and the text rule.
// Tested by tests/python/test_values.py.
#include "module/module_source.h"

#include "values/conversions.h"

#include <climits>
#include <utility>

#include <pybind11/stl.h>

#include "tarvo/expression.h"
#include "tarvo/placeholder_value.h"
#include "values/box.h"
#include "values/errors.h"

namespace py = pybind11;

namespace tarvo::python {
namespace {

std::any toAny(py::handle object, int depth);

int toInt32(py::handle object) {
    int overflow = 0;
    const long value = PyLong_AsLongAndOverflow(object.ptr(), &overflow);
    if (value == -1 && PyErr_Occurred()) {
        throw py::error_already_set();
    }
    if (overflow != 0 || value < INT_MIN || value > INT_MAX) {
        throw castError(object);
    }
    return static_cast<int>(value);
}

// Later entries replace earlier ones whose key converts to the same text.
Context dictToContext(py::handle dict, int depth) {
    checkNestingDepth(depth);
    Context context;
    for (auto entry : py::reinterpret_borrow<py::dict>(dict)) {
        // Own references: converting a value can run Python code.
        py::object key = py::reinterpret_borrow<py::object>(entry.first);
        py::object value = py::reinterpret_borrow<py::object>(entry.second);
        std::any converted = toAny(value, depth);
        context.insert_or_assign(pythonToText(key), std::move(converted));
    }
    return context;
}

void checkHeldNesting(const Context& context, int depth);
void checkHeldNesting(const std::vector<std::any>& values, int depth);

// Goes one level down into a held value that nests further.
void checkHeldValue(const std::any& value, int depth) {
    if (const auto* nested = std::any_cast<Context>(&value)) {
        checkHeldNesting(*nested, depth);
    } else if (const auto* items = std::any_cast<std::vector<std::any>>(&value)) {
        checkHeldNesting(*items, depth);
    }
}

// A Box arrives already converted, so its levels are counted here instead of
// while converting; the walk itself never goes past the limit.
void checkHeldNesting(const Context& context, int depth) {
    checkNestingDepth(depth);
    for (const auto& entry : context) {
        checkHeldValue(entry.second, depth + 1);
    }
}

void checkHeldNesting(const std::vector<std::any>& values, int depth) {
    checkNestingDepth(depth);
    for (const auto& value : values) {
        checkHeldValue(value, depth + 1);
    }
}

// A copy of the box's map, refused when nesting it at `depth` would pass the
// limit: boxes wrapped in boxes would otherwise grow deeper than any copy or
// destruction of the map can recurse.
Context boxContext(py::handle box, int depth) {
    const Context& context = box.cast<const Box&>().context;
    checkHeldNesting(context, depth);
    return context;
}

std::vector<std::any> listToVector(py::handle list, int depth) {
    checkNestingDepth(depth);
    std::vector<std::any> values;
    const auto items = py::reinterpret_borrow<py::list>(list);
    for (size_t i = 0; i < items.size(); ++i) {
        py::object item = items[i];
        values.push_back(toAny(item, depth));
    }
    return values;
}

std::any toAny(py::handle object, int depth) {
    PyObject* raw = object.ptr();
    if (object.is_none()) {
        return {};
    }
    if (Py_TYPE(raw) == &PyBool_Type) {
        return raw == Py_True;
    }
    if (PyLong_Check(raw)) {
        return toInt32(object);
    }
    if (PyUnicode_Check(raw)) {
        return pythonToText(object);
    }
    if (PyFloat_Check(raw)) {
        return PyFloat_AsDouble(raw);
    }
    // Dicts and lists before the bound classes, whose checks look the class
    // up: no object is both a dict or list and a Box or PlaceholderValue.
    if (PyDict_Check(raw)) {
        return dictToContext(object, depth + 1);
    }
    if (PyList_Check(raw)) {
        return listToVector(object, depth + 1);
    }
    if (py::isinstance<PlaceholderValue>(object)) {
        return object.cast<const PlaceholderValue&>();
    }
    if (py::isinstance<Box>(object)) {
        return boxContext(object, depth + 1);
    }
    return pythonToText(object);
}

template <typename Items>
py::list textList(const Items& texts) {
    py::list list(texts.size());
    size_t index = 0;
    for (const auto& text : texts) {
        list[index++] = textToPython(text);
    }
    return list;
}

py::object toPython(const std::any& value, int depth);

py::list anyListToPython(const std::vector<std::any>& values, int depth) {
    checkNestingDepth(depth);
    py::list list(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        list[i] = toPython(values[i], depth);
    }
    return list;
}

py::object toPython(const std::any& value, int depth) {
    if (!value.has_value()) {
        return py::none();
    }
    if (const auto* flag = std::any_cast<bool>(&value)) {
        return py::bool_(*flag);
    }
    if (const auto* number = std::any_cast<int>(&value)) {
        return py::int_(*number);
    }
    if (const auto* text = std::any_cast<std::string>(&value)) {
        return textToPython(*text);
    }
    if (const auto* real = std::any_cast<double>(&value)) {
        return py::float_(*real);
    }
    if (const auto* placeholder = std::any_cast<PlaceholderValue>(&value)) {
        return py::cast(PlaceholderValue(*placeholder));
    }
    if (const auto* context = std::any_cast<Context>(&value)) {
        return py::cast(Box(*context));
    }
    if (const auto* texts = std::any_cast<std::vector<std::string>>(&value)) {
        return textList(*texts);
    }
    if (const auto* variables = std::any_cast<VariableMap>(&value)) {
        py::dict dict;
        for (const auto& [key, text] : *variables) {
            dict[textToPython(key)] = textToPython(text);
        }
        return std::move(dict);
    }
    if (const auto* values = std::any_cast<std::vector<std::any>>(&value)) {
        return anyListToPython(*values, depth + 1);
    }
    if (const auto* graph = std::any_cast<TarvoExpressionGraph>(&value)) {
        py::object converted = py::cast(TarvoExpressionGraph(*graph));
        if (!converted) {
            throw py::error_already_set();
        }
        return converted;
    }
    return py::none();
}

// Lists of texts come from Python as lists of values; an item that is no
// text raises the cast error, as the text rule would for it.
std::vector<std::string> heldTexts(const std::vector<std::any>& values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const auto& value : values) {
        const auto* text = std::any_cast<std::string>(&value);
        if (text == nullptr) {
            throw castError(toPython(value, 0));
        }
        texts.push_back(*text);
    }
    return texts;
}

void holdAsTexts(Context& context, const char* key) {
    auto found = context.find(key);
    if (found == context.end()) {
        return;
    }
    if (const auto* values = std::any_cast<std::vector<std::any>>(&found->second)) {
        found->second = heldTexts(*values);
    }
}

// The core reads an entry's expressions, and the keys of its condition, only
// as texts: an entry holding them as values would be passed over.
void holdEntryTexts(Context& entry) {
    holdAsTexts(entry, "expressions");
    auto when = entry.find("when");
    if (when != entry.end()) {
        if (auto* condition = std::any_cast<Context>(&when->second)) {
            holdAsTexts(*condition, "keys");
        }
    }
}

// The compiled graph an entry read back holds under "parsed", taken out of
// `items`; a context refuses graphs everywhere else.
std::optional<TarvoExpressionGraph> takeGraph(py::dict& items) {
    PyObject* parsed = PyDict_GetItemString(items.ptr(), "parsed");
    if (parsed == nullptr || !py::isinstance<TarvoExpressionGraph>(parsed)) {
        return std::nullopt;
    }
    TarvoExpressionGraph graph = py::reinterpret_borrow<py::object>(parsed).cast<const TarvoExpressionGraph&>();
    if (PyDict_DelItemString(items.ptr(), "parsed") != 0) {
        throw py::error_already_set();
    }
    return graph;
}

}  // namespace

void checkNestingDepth(int depth) {
    if (depth > kMaxNestingDepth) {
        nestingTooDeep();
    }
}

std::string pythonToText(py::handle object) {
    return castOrThrow<std::string>(object);
}

py::str textToPython(const std::string& text) {
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (decoded == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(decoded);
}

std::optional<std::string> pythonToOptionalText(py::handle object) {
    if (object.is_none()) {
        return std::nullopt;
    }
    return pythonToText(object);
}

py::object optionalTextToPython(const std::optional<std::string>& text) {
    if (!text) {
        return py::none();
    }
    return textToPython(*text);
}

py::list textsToPython(const std::vector<std::string>& texts) {
    return textList(texts);
}

py::dict contextEntriesToDict(const Context& context) {
    py::dict dict;
    for (const auto& [key, value] : context) {
        dict[textToPython(key)] = anyToPython(value);
    }
    return dict;
}

py::list contextsToList(const std::vector<Context>& contexts) {
    py::list list(contexts.size());
    for (size_t i = 0; i < contexts.size(); ++i) {
        list[i] = contextEntriesToDict(contexts[i]);
    }
    return list;
}

std::vector<Context> listToContexts(const py::list& items, Context (*convert)(py::handle)) {
    std::vector<Context> contexts;
    contexts.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        py::object item = items[i];
        contexts.push_back(convert(item));
    }
    return contexts;
}

Context pythonToSegmentEntry(py::handle object) {
    if (py::isinstance<Box>(object)) {
        Context entry = boxContext(object, 0);
        holdEntryTexts(entry);
        return entry;
    }
    // A copy, so the graph can be taken out before the rest is converted.
    py::dict items = PyDict_Check(object.ptr()) ? py::reinterpret_steal<py::dict>(PyDict_Copy(object.ptr()))
                                                : py::dict(py::reinterpret_borrow<py::object>(object));
    if (!items) {
        throw py::error_already_set();
    }
    std::optional<TarvoExpressionGraph> graph = takeGraph(items);
    Context entry = dictToContext(items, 0);
    if (graph) {
        entry.insert_or_assign("parsed", std::move(*graph));
    }
    holdEntryTexts(entry);
    return entry;
}

py::object anyToPython(const std::any& value) {
    return toPython(value, 0);
}

std::any pythonToAny(py::handle object) {
    return toAny(object, 0);
}

Context pythonToAnyMap(py::handle object) {
    if (PyDict_Check(object.ptr())) {
        return dictToContext(object, 0);
    }
    if (py::isinstance<Box>(object)) {
        return boxContext(object, 0);
    }
    py::object dict = py::reinterpret_borrow<py::object>(
        reinterpret_cast<PyObject*>(&PyDict_Type))(object);
    return dictToContext(dict, 0);
}

InputValue pythonToInputValue(py::handle object) {
    PyObject* raw = object.ptr();
    if (Py_TYPE(raw) == &PyBool_Type) {
        return raw == Py_True;
    }
    if (PyLong_Check(raw)) {
        return toInt32(object);
    }
    if (PyFloat_Check(raw)) {
        return PyFloat_AsDouble(raw);
    }
    return pythonToText(object);
}

py::object inputValueToPython(const InputValue& value) {
    return std::visit(
        [](const auto& held) -> py::object {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::string>) {
                return textToPython(held);
            } else if constexpr (std::is_same_v<Held, bool>) {
                return py::bool_(held);
            } else if constexpr (std::is_same_v<Held, int>) {
                return py::int_(held);
            } else {
                return py::float_(held);
            }
        },
        value);
}

std::optional<std::vector<std::string>> toOptionalStringList(py::handle object) {
    if (object.is_none()) {
        return std::nullopt;
    }
    if (PyUnicode_Check(object.ptr())) {
        return std::vector<std::string>{pythonToText(object)};
    }
    return castOrThrow<std::vector<std::string>>(object);
}

}  // namespace tarvo::python

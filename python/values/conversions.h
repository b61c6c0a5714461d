// The conversions between context values and Python objects, and the text rule.
// Tested by tests/python/test_values.py.
#pragma once

#include <any>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "tarvo/types.h"

// Every value that crosses between a context and Python is copied through
// these functions; nothing handed out shares storage with the other side.
namespace tarvo::python {

// Nesting deeper than this (a container that holds itself, for one) raises
// RecursionError instead of running the C stack out.
constexpr int kMaxNestingDepth = 1000;

// A context value as a new Python object; held types a context does not know
// become None.
pybind11::object anyToPython(const std::any& value);

// A Python object as a context value; the cast error for objects a context
// cannot hold.
std::any pythonToAny(pybind11::handle object);

// A whole context from a Box, a dict, or anything the dict type accepts.
Context pythonToAnyMap(pybind11::handle object);

// One functor input.
InputValue pythonToInputValue(pybind11::handle object);
pybind11::object inputValueToPython(const InputValue& value);

// An endpoint or schema filter: None is no filter, one str a one-entry list.
std::optional<std::vector<std::string>> toOptionalStringList(pybind11::handle object);

// str (as UTF-8), bytes or bytearray as its bytes; the cast error otherwise.
std::string pythonToText(pybind11::handle object);

// Core text as str, decoded strictly: invalid UTF-8 raises UnicodeDecodeError.
pybind11::str textToPython(const std::string& text);

// An optional text: None stands for unset, anything else goes through the text rule.
std::optional<std::string> pythonToOptionalText(pybind11::handle object);
pybind11::object optionalTextToPython(const std::optional<std::string>& text);

// Texts as a new list of str, each decoded strictly.
pybind11::list textsToPython(const std::vector<std::string>& texts);

// One level of a context as a new dict: keys as str, values through
// anyToPython, so nested contexts come back as boxes.
pybind11::dict contextEntriesToDict(const Context& context);

// A parse or format entry of a segment, from what pythonToAnyMap accepts, in
// the form the core reads: the lists under "expressions" and under the "keys"
// of "when" held as texts (an item that is no text raises the cast error), and
// a TarvoExpressionGraph under "parsed" held as a copy of the graph.
Context pythonToSegmentEntry(pybind11::handle object);

// Lists of contexts, one plain dict per context. Writing converts every item
// with `convert` before anything is handed back, so a failing item leaves no
// partial list.
pybind11::list contextsToList(const std::vector<Context>& contexts);
std::vector<Context> listToContexts(const pybind11::list& items, Context (*convert)(pybind11::handle) = &pythonToAnyMap);

// Raises RecursionError once `depth` passes kMaxNestingDepth.
void checkNestingDepth(int depth);

}  // namespace tarvo::python

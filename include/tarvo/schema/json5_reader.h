// parseJson5: the streaming JSON5 reader schema files are read with.
// Tested by tests/core/schema/json5_reader_test.cpp.

#pragma once

#include <istream>
#include <string>

#include "tarvo/json_value.h"

#include "tarvo/export.h"

namespace tarvo::core {

// Reads exactly one JSON5 value, with white space and comments around it, from
// `input` into `out`. Commas between members and elements are optional, and no
// value may lie inside more than `depthLimit` arrays or objects.
//
// On failure returns false and, when `error` is given, sets it to
// "<line>:<column>: <message>" for the first error (columns count bytes from 1);
// `out` then holds a partial value that callers should discard. The stream is
// read in small blocks and never held whole.
TARVO_API bool parseJson5(std::istream& input, Json::Value& out, std::string* error,
                          int depthLimit);

}  // namespace tarvo::core

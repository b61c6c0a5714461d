// Json::Value, its reader and the document library's errors, as the core and its callers include them.
// Tested by tests/library/document_types_test.cpp (the types seen alike across the libraries).

#pragma once

// The document library marks nothing it declares for its users, so a library
// built with hidden visibility, as the core is, would make hidden copies of the
// type information of Json::Value and Json::LogicError. Where type information
// is compared by address (libc++, and macOS on Arm for every hidden type) those
// copies are other types: the library's own error would not be caught as
// itself outside the core, and a Json::Value the core keeps in a std::any would
// not be read back as one. Its types keep default visibility here, the one
// place the core and its headers include it from.
#pragma GCC visibility push(default)
#include <json/reader.h>
#include <json/value.h>
#pragma GCC visibility pop

// KeywordReader: how the keyword constructors of the records read their keys.
// Tested by tests/python/test_records.py and test_functor_records.py.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "tarvo/types.h"
#include "values/errors.h"

namespace tarvo::python {

// What a keyword constructor does with each key it knows: a key the caller
// left out keeps the field's default, a given one goes through the one
// conversion of its field kind, and a value that does not convert raises the
// cast error before the record exists. Keys the constructor does not ask for
// are never looked at.
class KeywordReader {
public:
    explicit KeywordReader(const pybind11::kwargs& kwargs) : kwargs_(kwargs) {}

    // The value given for `key`, if any.
    std::optional<pybind11::object> get(const char* key) const;

    // str, bytes or bytearray.
    void text(const char* key, std::string& field) const;
    // None unsets, anything else as text.
    void optionalText(const char* key, std::optional<std::string>& field) const;
    // True and False, None as false, and any object with a numeric truth value of 0 or 1.
    void flag(const char* key, bool& field) const;
    // Any sequence but a str or bytes, each item as text.
    void texts(const char* key, std::vector<std::string>& field) const;
    // A whole context; None leaves the default.
    void context(const char* key, Context& field) const;
    // One functor input.
    void inputValue(const char* key, InputValue& field) const;

    // A bound class or enum: an instance of it (or of a Python subclass).
    template <typename T>
    void value(const char* key, T& field) const {
        if (auto given = get(key)) {
            field = castOrThrow<T>(*given);
        }
    }

private:
    const pybind11::kwargs& kwargs_;
};

}  // namespace tarvo::python

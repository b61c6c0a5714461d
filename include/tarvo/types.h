// The basic types: Context, InputValue, VariableMap, flags, statuses and their operators.
// Tested by tests/core/records_test.cpp.

#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <variant>

namespace tarvo {

// Nested dictionary of named values; a dotted key path names a nested entry.
using Context = std::map<std::string, std::any>;

// One argument of a functor call.
using InputValue = std::variant<std::string, int, double, bool>;

// Flat text substitutions; also the map from functor alias to functor uid.
using VariableMap = std::map<std::string, std::string>;

enum class Verbosity : int { Quiet = 0, Info = 1, Flow = 2, Detail = 3, Trace = 4 };

enum class SegmentFlags : std::uint32_t {
    NONE = 0,
    DEPRECATED = 1,
    READONLY = 2,
    PROMOTE = 4,
    OMIT = 8,
    INTERMEDIATE = 16,
    HAS_PARTITIONS = 32,
    FALLBACK = 64,
};

enum class ResolverStatus : std::uint32_t {
    NONE = 0,
    SUCCESS = 1,
    MISSING_TARGETS = 2,
    PARTIAL = 4,
    AMBIGUOUS = 8,
    ERROR = 16,
};

enum class ExpressionMode : int { Parse = 0, Format = 1 };

enum class Language : int { Python = 0, JavaScript = 1, Other = 2 };

// The two flag enums combine bitwise on their underlying value.
template <typename E> struct IsFlagEnum : std::false_type {};
template <> struct IsFlagEnum<SegmentFlags> : std::true_type {};
template <> struct IsFlagEnum<ResolverStatus> : std::true_type {};

template <typename E, typename = std::enable_if_t<IsFlagEnum<E>::value>>
constexpr E operator|(E a, E b) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) | static_cast<U>(b));
}

template <typename E, typename = std::enable_if_t<IsFlagEnum<E>::value>>
constexpr E operator&(E a, E b) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) & static_cast<U>(b));
}

template <typename E, typename = std::enable_if_t<IsFlagEnum<E>::value>>
constexpr E operator^(E a, E b) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(static_cast<U>(a) ^ static_cast<U>(b));
}

template <typename E, typename = std::enable_if_t<IsFlagEnum<E>::value>>
constexpr E operator~(E a) {
    using U = std::underlying_type_t<E>;
    return static_cast<E>(~static_cast<U>(a));
}

template <typename E, typename = std::enable_if_t<IsFlagEnum<E>::value>>
constexpr E& operator|=(E& a, E b) {
    return a = a | b;
}

template <typename E, typename = std::enable_if_t<IsFlagEnum<E>::value>>
constexpr E& operator&=(E& a, E b) {
    return a = a & b;
}

template <typename E, typename = std::enable_if_t<IsFlagEnum<E>::value>>
constexpr E& operator^=(E& a, E b) {
    return a = a ^ b;
}

// True when any bit of `flag` is set in `value`.
template <typename E, typename = std::enable_if_t<IsFlagEnum<E>::value>>
constexpr bool hasFlag(E value, E flag) {
    return (value & flag) != E::NONE;
}

}  // namespace tarvo

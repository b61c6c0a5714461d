// TARVO_API: the mark on everything the library exports.
// Checked by tests/install/ (a consumer built against the installed library).

#pragma once

// The library is built with hidden visibility; only what carries this macro is
// part of its binary interface.
#if defined(_WIN32)
#define TARVO_API __declspec(dllexport)
#else
#define TARVO_API __attribute__((visibility("default")))
#endif

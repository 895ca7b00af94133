// Export and import of the string library's API.
//
// The string library is a shared library of its own that components import.
// Everything else in it is hidden.
#pragma once

#if defined(_WIN32)
#if defined(VORN_STRING_BUILDING)
#define VORN_STRING_API __declspec(dllexport)
#else
#define VORN_STRING_API __declspec(dllimport)
#endif
#else
#define VORN_STRING_API __attribute__((visibility("default")))
#endif

// The module's version facts as a read-only record in its own section, so that
// a standard tool prints them without loading the module:
//   readelf -p .vorn_version lock.so
// Each entry is one NUL-terminated "key=value" text.
#include "lock_version.h"

#if !defined(_WIN32)
extern "C" {
__attribute__((section(".vorn_version"), used))
const char lock_version_record[] =
    "VORN_VERSION\0"
    "Language=0809 " LOCK_LANGUAGE_NAME "\0"
    "InternalName=" LOCK_INTERNAL_NAME "\0"
    "OriginalFilename=" LOCK_FILE_NAME_ELF "\0"
    "FileDescription=" LOCK_DESCRIPTION "\0"
    "FileVersion=" LOCK_VERSION_TEXT "\0"
    "ProductVersion=" LOCK_VERSION_TEXT;
}
#endif

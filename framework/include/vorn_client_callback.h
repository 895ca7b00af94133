// vorn_client_callback: the one-operation interface both sides of the host
// boundary implement.
//
// The host hands a script a pointer to its own callback object; the script
// hands the host a pointer to itself. Each side calls the other's callback and
// nothing else.
//
// Kinds, host to script:            Kinds, script to host:
//   1 info     (vorn_info_record*)    0 host command (NUL-terminated text)
//   2 button   (vorn_button_record*)  5 release of a reply the host returned
//   3 script command (text or null)
//   4 number   (the data word itself)
//   5 release of a buffer the script returned for kind 3
//   6 data, 7 extra (opaque pointers)
//
// Ownership: a text returned by callback stays owned by the side that returned
// it until the other side hands it back with kind 5.
//
// Layout: the vtable holds the destructor first and callback second. Objects
// of either side live on the C heap (malloc and free), so that a host built
// with another C++ runtime can delete a script.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

enum vorn_kind : int32_t {
    vorn_kind_command = 0,
    vorn_kind_info = 1,
    vorn_kind_button = 2,
    vorn_kind_script = 3,
    vorn_kind_number = 4,
    vorn_kind_release = 5,
    vorn_kind_data = 6,
    vorn_kind_extra = 7,
};

class vorn_client_callback {
public:
    virtual ~vorn_client_callback() {}

    // data: owned by the caller for the duration of the call (see the kinds).
    // Returns null, or a buffer owned by the callee until it is handed back
    // with kind 5.
    virtual void* callback(void* data, int32_t kind) = 0;

    static void* operator new(size_t size) noexcept { return malloc(size); }
    static void operator delete(void* block) noexcept { free(block); }
};

// vorn_script_helper: construction, destruction and the library signature.
#include "vorn_script_helper.h"

// The library signature: plain text in the module's read-only data, read by no
// code. It lives beside the constructor because a static library object only
// enters a module when something in it is referenced, and every script
// references the constructor; "used" (and the linker include on MSVC) keeps the
// compiler and linker from dropping the unreferenced array.
#if defined(_MSC_VER)
#if defined(_M_IX86)
#pragma comment(linker, "/include:_vorn_script_helper_signature")
#else
#pragma comment(linker, "/include:vorn_script_helper_signature")
#endif
#define VORN_SIGNATURE_KEEP
#else
#define VORN_SIGNATURE_KEEP __attribute__((used))
#endif

extern "C" {
extern const char vorn_script_helper_signature[];
VORN_SIGNATURE_KEEP const char vorn_script_helper_signature[] =
    "VORN_SIG,name=vorn_script_helper,type=LIB,version=4.8.6.0,date=16/06/2017,"
    "author=Vorn script kit";
}

vorn_script_helper::vorn_script_helper(vorn_client_callback* hostCallback, const char* panelPath)
    : host(hostCallback), path(panelPath), alarmHandling(false) {}

vorn_script_helper::~vorn_script_helper() {
    // The derived part is already gone; path is released after this body.
    if (host != nullptr) send("AS");
}

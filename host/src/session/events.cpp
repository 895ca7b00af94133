/*
 * Puts what a call returned into the transcript's words; only a buffer carries text, which
 * quoted_prefix quotes.
 */
#include "session/events.h"

#include "util/text_util.h"

namespace vorn_host::ev {

std::string said(const returned& r) {
    switch (r.form) {
    case returned::null: return "returned null";
    case returned::pointer: return "returned a pointer";
    case returned::script: return "returned the script";
    case returned::buffer: return "returned " + quoted_prefix(r.text);
    case returned::deleted: return "deleted";
    }
    // Reached only by a form outside the enum, which reads as null.
    return "returned null";
}

}  // namespace vorn_host::ev

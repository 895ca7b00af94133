// The snprintf floors: the same effects as the component's hot paths,
// hand-written in plain C the way a plain script writes them with snprintf,
// doing the component's obligatory work and nothing more. A text that carries
// a value of the moment (a number, the instance, the state reported) is
// formatted with snprintf in a stack buffer, its constant parts written in the
// format; a text that is the same every time (CE '1' '1', CD '1' '1', the TP
// of the unknown state, AS) is sent as the literal it is. Each text goes to
// the host in one virtual call.
//
// The obligatory work includes the heap copies the protocol binds a component
// to, and the floors make exactly those: each non-empty kind-3 text is copied
// into a malloc'ed buffer before it is read (the parsed command's copy), the
// SD reply is copied before it is read (the decoder's copy), and a kind-3
// reply is a malloc'ed block the host hands back with kind 5. Nothing else is
// allocated: the press and the info notification allocate nothing, the index
// setting one block, the instance setting two, the echo two.
//
// A floor is a vorn_client_callback like a loaded script, so the host reaches
// it through the same virtual call. Its texts fit its fixed buffers for every
// input the benchmarks give (longer ones would be cut, which is why it is a
// floor and not a component).
#pragma once

#include "vorn_client_callback.h"

namespace vorn_bench {

// The router lock button: PS and CD at creation, instance, index, info,
// button, AS at deletion, exactly as the lock module sends them. host is
// borrowed; path is copied. Delete the result through its virtual destructor.
vorn_client_callback* makePlainLock(vorn_client_callback* host, const char* path);

// The echo script: a kind-3 text name=value is answered with a malloc'ed copy
// of value (null for an empty value), freed when handed back with kind 5.
vorn_client_callback* makePlainEcho();

}  // namespace vorn_bench

// The snprintf floors: the same effects as the component's hot paths,
// hand-written in plain C the way a plain script writes them with snprintf,
// doing the component's obligatory work and nothing more. A text that carries
// a value of the moment (a number, the instance, the state reported) is
// formatted with snprintf in a stack buffer, its constant parts written in the
// format; a text that is the same every time (CE '1' '1', CD '1' '1', the TP
// of the unknown state, AS) is sent as the literal it is. Each text goes to
// the host in one virtual call; kind-3 texts are read in place, never copied;
// the one heap block is the kind-3 reply the host must be able to hand back.
//
// With copies set, a floor also makes the heap copies the component is bound
// to make, and nothing else: each kind-3 text is copied into a malloc'ed
// buffer before it is read (the parsed command's copy), and the SD reply too
// (the decoder's copy). That is the floor an implementation of the framework's
// dispatcher and decoder could reach at best.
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
vorn_client_callback* makePlainLock(vorn_client_callback* host, const char* path, bool copies);

// The echo script: a kind-3 text name=value is answered with a malloc'ed copy
// of value (null for an empty value), freed when handed back with kind 5.
vorn_client_callback* makePlainEcho(bool copies);

}  // namespace vorn_bench

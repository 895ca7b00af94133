// The module's one export: creates the router lock button for a host.
#include "lock.h"
#include "vorn_factory.h"

VORN_DEFINE_FACTORY(host, path) {
    // lock's operator new (the C heap) yields null on failure; no throw.
    return new lock(host, path);
}

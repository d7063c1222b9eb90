// The canvas's module: cairo's functions for canvas.cpp; see cairo_api.h.
#include "platform/canvas/cairo_api.h"

extern "C" __attribute__((visibility("default"))) const platform::canvas::cairo_module::Api*
pelorin_canvas_cairo(int revision) {
    using platform::canvas::cairo_module::Api;
    // Filled from the same list that declares Api's members, so each address lands in the member
    // of its own name, in the same order.
    static const Api api = {
#define PELORIN_CAIRO_ADDRESS(f) &::f,
        PELORIN_CAIRO_FUNCTIONS(PELORIN_CAIRO_ADDRESS)
#undef PELORIN_CAIRO_ADDRESS
    };
    return revision == platform::canvas::cairo_module::kRevision ? &api : nullptr;
}

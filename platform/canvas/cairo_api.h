#pragma once
// The seam between the canvas (canvas.cpp, linked into the programs) and its
// module over cairo (cairo/), loaded when the first raster is made, so that a
// run that never draws never maps cairo and the libraries it pulls in.  The
// module hands over cairo's own functions; both sides are built together
// from this header, and the module refuses a caller of another revision.
#include <cairo.h>

namespace platform::canvas::cairo_module {

// Raised whenever the list below changes.
inline constexpr int kRevision = 2;

// The module's file, looked for beside the running program, then in
// ../lib from there.
inline constexpr const char* kModuleFile = "pelorin_canvas_cairo.so";

// The cairo functions the canvas calls.
#define PELORIN_CAIRO_FUNCTIONS(X)                                                                            \
    X(cairo_append_path) X(cairo_clip) X(cairo_close_path) X(cairo_copy_path) X(cairo_create)                \
    X(cairo_curve_to) X(cairo_destroy) X(cairo_fill) X(cairo_fill_preserve) X(cairo_font_extents)            \
    X(cairo_get_source) X(cairo_has_current_point) X(cairo_image_surface_create)                              \
    X(cairo_image_surface_get_data) X(cairo_image_surface_get_height) X(cairo_image_surface_get_stride)       \
    X(cairo_image_surface_get_width) X(cairo_line_to) X(cairo_move_to) X(cairo_new_path) X(cairo_paint)      \
    X(cairo_path_destroy) X(cairo_pattern_create_for_surface) X(cairo_pattern_destroy)                        \
    X(cairo_pattern_set_extend) X(cairo_pattern_set_filter) X(cairo_rectangle) X(cairo_reset_clip)           \
    X(cairo_restore) X(cairo_save) X(cairo_scale) X(cairo_select_font_face) X(cairo_set_dash)                \
    X(cairo_set_fill_rule) X(cairo_set_font_size) X(cairo_set_line_cap) X(cairo_set_line_join)               \
    X(cairo_set_line_width) X(cairo_set_source) X(cairo_set_source_rgb) X(cairo_set_source_surface)          \
    X(cairo_show_text) X(cairo_status) X(cairo_status_to_string) X(cairo_stroke) X(cairo_surface_destroy)    \
    X(cairo_surface_flush) X(cairo_surface_mark_dirty) X(cairo_surface_status) X(cairo_text_extents)         \
    X(cairo_translate) X(cairo_rotate) X(cairo_transform) X(cairo_set_miter_limit)                             \
    X(cairo_pattern_create_linear) X(cairo_pattern_add_color_stop_rgb) X(cairo_pattern_create_mesh)           \
    X(cairo_mesh_pattern_begin_patch) X(cairo_mesh_pattern_end_patch) X(cairo_mesh_pattern_move_to)           \
    X(cairo_mesh_pattern_line_to) X(cairo_mesh_pattern_set_corner_color_rgb) X(cairo_set_operator)            \
    X(cairo_paint_with_alpha) X(cairo_text_path)

struct Api {
#define PELORIN_CAIRO_MEMBER(f) decltype(&::f) f;
    PELORIN_CAIRO_FUNCTIONS(PELORIN_CAIRO_MEMBER)
#undef PELORIN_CAIRO_MEMBER
};

// The module's one exported function: the table, or nothing when the caller
// was built against another revision.
//   extern "C" const Api* pelorin_canvas_cairo(int revision);
inline constexpr const char* kEntryPoint = "pelorin_canvas_cairo";

} // namespace platform::canvas::cairo_module

// The icons drawn by librsvg, which is loaded on first use.
#include "app/svg_draw.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/log.h"
#include "foundation/platform.h"

namespace {

// librsvg and its chain (cairo, pango, glib, libxml2) are loaded with the first icon, not with the
// program, so that loading them overlaps the window's start-up on the thread that draws the icons.
struct SvgLibrary {
    decltype(&::rsvg_handle_new_from_data) new_from_data = nullptr;
    decltype(&::rsvg_handle_render_document) render_document = nullptr;
    decltype(&::g_object_unref) object_unref = nullptr;
    decltype(&::g_error_free) error_free = nullptr;
    decltype(&::cairo_image_surface_create) surface_create = nullptr;
    decltype(&::cairo_create) create = nullptr;
    decltype(&::cairo_destroy) destroy = nullptr;
    decltype(&::cairo_surface_flush) surface_flush = nullptr;
    decltype(&::cairo_image_surface_get_data) surface_get_data = nullptr;
    decltype(&::cairo_image_surface_get_stride) surface_get_stride = nullptr;
    decltype(&::cairo_surface_destroy) surface_destroy = nullptr;
    bool ready = false;
};
SvgLibrary svg_lib;

// Once per process, from any thread; false (said once in the log) when the library is missing.
bool load_svg_library() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never unloaded: the library registers types that must outlive it.
        std::string error;
        void* h = plat_load_library("librsvg-2.so.2", error);
        SvgLibrary& l = svg_lib;
        l.ready = h && plat_find_symbol(h, "rsvg_handle_new_from_data", l.new_from_data) &&
                  plat_find_symbol(h, "rsvg_handle_render_document", l.render_document) &&
                  plat_find_symbol(h, "g_object_unref", l.object_unref) && plat_find_symbol(h, "g_error_free", l.error_free) &&
                  plat_find_symbol(h, "cairo_image_surface_create", l.surface_create) &&
                  plat_find_symbol(h, "cairo_create", l.create) && plat_find_symbol(h, "cairo_destroy", l.destroy) &&
                  plat_find_symbol(h, "cairo_surface_flush", l.surface_flush) &&
                  plat_find_symbol(h, "cairo_image_surface_get_data", l.surface_get_data) &&
                  plat_find_symbol(h, "cairo_image_surface_get_stride", l.surface_get_stride) &&
                  plat_find_symbol(h, "cairo_surface_destroy", l.surface_destroy);
        if (!l.ready) log_line("icons: librsvg cannot be loaded (%s)", h ? "a function is missing" : error.c_str());
    });
    return svg_lib.ready;
}

}  // namespace

bool draw_svg(const unsigned char* data, size_t size, int n, std::vector<unsigned char>& rgba) {
    if (!load_svg_library()) return false;
    const SvgLibrary& l = svg_lib;
    GError* err = nullptr;
    RsvgHandle* svg = l.new_from_data(data, size, &err);
    if (!svg) {
        if (err) l.error_free(err);
        return false;
    }
    cairo_surface_t* surface = l.surface_create(CAIRO_FORMAT_ARGB32, n, n);  // starts transparent
    cairo_t* cr = l.create(surface);
    // The icons are square: the viewport scales the document by n ÷ its width.
    RsvgRectangle viewport = {0.0, 0.0, static_cast<double>(n), static_cast<double>(n)};
    const bool drawn = l.render_document(svg, cr, &viewport, &err);
    if (err) l.error_free(err);
    l.destroy(cr);
    l.object_unref(svg);
    if (drawn) {
        l.surface_flush(surface);
        const unsigned char* src = l.surface_get_data(surface);
        const int stride = l.surface_get_stride(surface);
        // Cairo holds premultiplied native-endian ARGB words; the texture wants straight
        // R, G, B, A bytes.
        rgba.assign(static_cast<size_t>(n) * n * 4, 0);
        for (int y = 0; y < n; ++y) {
            const uint32_t* line = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * stride);
            for (int x = 0; x < n; ++x) {
                const uint32_t p = line[x];
                const uint32_t a = p >> 24;
                unsigned char* d = &rgba[(static_cast<size_t>(y) * n + x) * 4];
                if (a == 0) {
                    d[0] = d[1] = d[2] = d[3] = 0;
                    continue;
                }
                const uint32_t c[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
                for (int i = 0; i < 3; ++i) {
                    const uint32_t v = (c[i] * 255 + a / 2) / a;
                    d[i] = static_cast<unsigned char>(v > 255 ? 255 : v);
                }
                d[3] = static_cast<unsigned char>(a);
            }
        }
    }
    l.surface_destroy(surface);
    return drawn;
}


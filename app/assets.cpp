#include "app/assets.h"

#include <SDL.h>
#include <cairo.h>
#include <imgui.h>
#include <librsvg/rsvg.h>
#include <stb_image.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/sdl_compat.h"
#include "foundation/log.h"

ImFont* fonts[FONT_ROLE_COUNT] = {};
std::vector<LoadedFont> loaded_fonts;
TextureAsset textures[TEXTURE_SLOT_COUNT] = {};

namespace {

// The same ranges for every font: Latin-1, Cyrillic with its supplement, dashes, quotes,
// bullet and ellipsis, the numero sign, the four arrows, minus and almost-equal.
const ImWchar glyph_ranges[] = {
    0x0020, 0x00FF, 0x0400, 0x052F, 0x2010, 0x2027, 0x2116, 0x2116,
    0x2190, 0x2193, 0x2212, 0x2212, 0x2248, 0x2248, 0,
};

struct FontSpec {
    const char* asset;
    float size;
    float line_height;
};
// Slot order of FontRole.
const FontSpec font_specs[FONT_ROLE_COUNT] = {
    {"Inter-Regular.otf", 15, 20},
    {"Inter-Medium.otf", 15, 20},
    {"Inter-Regular.otf", 13, 18},
    {"MontserratAlternates-Bold.ttf", 25, 32},
    {"MontserratAlternates-SemiBold.ttf", 17, 22},
    {"Inter-Regular.otf", 16, 24},
    {"Inter-Medium.otf", 14, 20},
};

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

SDL_Texture* make_rgba_texture(SDL_Renderer* renderer, int w, int h, const void* pixels) {
    if (!renderer) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, pixels, 4 * w);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    return t;
}

}  // namespace

const AssetRow* find_asset(const char* name) {
    if (!name) return nullptr;
    for (const AssetRow* r = asset_rows; r->name; ++r)
        if (std::strcmp(r->name, name) == 0) return r;
    return nullptr;
}

int icon_pixel_size(float logical_size, float scale) { return static_cast<int>(logical_size * scale + 0.5f); }

float font_em_factor(const unsigned char* data, uint64_t size) {
    if (!data || size < 12) return 1.0f;
    const uint32_t count = be16(data + 4);
    uint64_t head = 0, hhea = 0;
    bool have_head = false, have_hhea = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = 12 + 16ull * i;
        if (at + 16 > size) break;
        const unsigned char* e = data + at;
        if (std::memcmp(e, "head", 4) == 0) { head = be32(e + 8); have_head = true; }
        if (std::memcmp(e, "hhea", 4) == 0) { hhea = be32(e + 8); have_hhea = true; }
    }
    if (!have_head || !have_hhea || size < head + 20 || size < hhea + 8) return 1.0f;
    const uint16_t upem = be16(data + head + 18);
    if (upem == 0) return 1.0f;
    const int16_t ascender = static_cast<int16_t>(be16(data + hhea + 4));
    const int16_t descender = static_cast<int16_t>(be16(data + hhea + 6));
    return static_cast<float>(ascender - descender) / static_cast<float>(upem);
}

namespace {

ImFont* add_font_to(ImFontAtlas* atlas, std::vector<LoadedFont>& list, const char* asset_name, float size,
                    float line_height, float scale) {
    ImFont* font = nullptr;
    const AssetRow* row = find_asset(asset_name);
    if (!row) {
        log_line("asset missing: %s", asset_name ? asset_name : "");
    } else {
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;  // the bytes are program data
        cfg.OversampleH = 2;
        cfg.PixelSnapH = false;
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.0f", asset_name, size * scale);
        // Size the font by its em, not by ascent + descent, so that every face of the same
        // nominal size looks the same size.
        const float pixels = size * scale * font_em_factor(row->data, row->size);
        font = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(row->data), static_cast<int>(row->size),
                                           pixels, &cfg, glyph_ranges);
    }
    list.push_back(LoadedFont{font, line_height});
    return font;
}

void load_textures(SDL_Renderer* renderer, float scale);

}  // namespace

ImFont* add_embedded_font(const char* asset_name, float size, float line_height, float scale) {
    return add_font_to(ImGui::GetIO().Fonts, loaded_fonts, asset_name, size, line_height, scale);
}

FontSet build_font_set(float scale) {
    FontSet set;
    set.scale = scale;
    set.atlas = IM_NEW(ImFontAtlas);
    for (int i = 0; i < FONT_ROLE_COUNT; ++i)
        set.fonts[i] = add_font_to(set.atlas, set.loaded, font_specs[i].asset, font_specs[i].size,
                                   font_specs[i].line_height, scale);
    // The pixels the renderer back-end uploads: building them here leaves only the upload.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    set.atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    return set;
}

void load_assets_with_fonts(SDL_Renderer* renderer, float scale, FontSet& set) {
    ImGuiIO& io = ImGui::GetIO();
    // The context owns its atlas and frees it when it ends; the set's takes its place.
    IM_DELETE(io.Fonts);
    io.Fonts = set.atlas;
    set.atlas = nullptr;
    loaded_fonts = std::move(set.loaded);
    for (int i = 0; i < FONT_ROLE_COUNT; ++i) fonts[i] = set.fonts[i];
    io.FontDefault = fonts[font_body];
    load_textures(renderer, scale);
}

float font_base_size(const ImFont* font) {
    if (!font) return 20.0f;
    for (const LoadedFont& f : loaded_fonts)
        if (f.font == font) return f.base_size;
    return 1.3f * font->FontSize;
}

TextureAsset load_png_texture(SDL_Renderer* renderer, const char* asset_name, float display_w, float display_h) {
    TextureAsset out;
    const AssetRow* row = find_asset(asset_name);
    if (!row) {
        log_line("asset missing: %s", asset_name ? asset_name : "");
        return out;
    }
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(row->data, static_cast<int>(row->size), &w, &h, &channels, 4);
    if (!pixels) return out;
    out.texture = make_rgba_texture(renderer, w, h, pixels);
    stbi_image_free(pixels);
    out.width = display_w;
    out.height = display_h;
    return out;
}

const char* const APP_ICON_ASSET = "app_icon_128.png";

bool set_window_icon(SDL_Window* window) {
    const AssetRow* row = find_asset(APP_ICON_ASSET);
    if (!row) {
        log_line("asset missing: %s", APP_ICON_ASSET);
        return false;
    }
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(row->data, static_cast<int>(row->size), &w, &h, &channels, 4);
    if (!pixels) return false;
    bool ok = compat_set_window_icon(window, w, h, pixels);
    stbi_image_free(pixels);
    return ok;
}

TextureAsset load_svg_texture(SDL_Renderer* renderer, const char* asset_name, float logical_size, float scale) {
    TextureAsset out;
    const AssetRow* row = find_asset(asset_name);
    if (!row) {
        log_line("asset missing: %s", asset_name ? asset_name : "");
        return out;
    }
    GError* err = nullptr;
    RsvgHandle* svg = rsvg_handle_new_from_data(row->data, row->size, &err);
    if (!svg) {
        if (err) g_error_free(err);
        return out;
    }
    const int n = icon_pixel_size(logical_size, scale);
    if (n <= 0) {
        g_object_unref(svg);
        return out;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n);  // starts transparent
    cairo_t* cr = cairo_create(surface);
    // The icons are square: the viewport scales the document by n ÷ its width.
    RsvgRectangle viewport = {0.0, 0.0, static_cast<double>(n), static_cast<double>(n)};
    const bool drawn = rsvg_handle_render_document(svg, cr, &viewport, &err);
    if (err) g_error_free(err);
    cairo_destroy(cr);
    g_object_unref(svg);
    if (drawn) {
        cairo_surface_flush(surface);
        const unsigned char* src = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // Cairo holds premultiplied native-endian ARGB words; the texture wants straight
        // R, G, B, A bytes.
        std::vector<unsigned char> rgba(static_cast<size_t>(n) * n * 4);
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
        out.texture = make_rgba_texture(renderer, n, n, rgba.data());
        out.width = out.height = logical_size;
    }
    cairo_surface_destroy(surface);
    return out;
}

void load_assets(SDL_Renderer* renderer, float scale) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    loaded_fonts.clear();
    for (int i = 0; i < FONT_ROLE_COUNT; ++i)
        fonts[i] = add_embedded_font(font_specs[i].asset, font_specs[i].size, font_specs[i].line_height, scale);
    io.FontDefault = fonts[font_body];
    load_textures(renderer, scale);
}

namespace {

SDL_Renderer* textures_renderer = nullptr;
struct BackgroundKey {
    int w = 0, h = 0;
    float tile = 0;
} background_key;

void load_textures(SDL_Renderer* renderer, float scale) {
    textures_renderer = renderer;
    for (TextureAsset& t : textures) {
        if (t.texture) SDL_DestroyTexture(t.texture);
        t = TextureAsset{};
    }
    textures[tex_emblem] = load_png_texture(renderer, "l_emblem.png", 40, 40);
    textures[tex_pattern] = load_png_texture(renderer, "l_pattern.png", 256, 256);
    textures[icon_check] = load_svg_texture(renderer, "l_ic_check.svg", 16, scale);
    textures[icon_error] = load_svg_texture(renderer, "l_ic_error.svg", 16, scale);
    textures[icon_warn] = load_svg_texture(renderer, "l_ic_warn.svg", 16, scale);
    textures[icon_chevron] = load_svg_texture(renderer, "l_ic_chevron.svg", 16, scale);
    textures[icon_folder] = load_svg_texture(renderer, "l_ic_folder.svg", 24, scale);
}

}  // namespace

SDL_Texture* background_texture(int w, int h, float scale) {
    const TextureAsset& p = textures[tex_pattern];
    const float tile = p.width * scale;
    if (!p.texture || w <= 0 || h <= 0 || tile < 1.0f) return nullptr;
    TextureAsset& bg = textures[tex_background];
    if (bg.texture && background_key.w == w && background_key.h == h && background_key.tile == tile) return bg.texture;
    if (bg.texture) SDL_DestroyTexture(bg.texture);
    bg = TextureAsset{};
    bg.texture = compat_make_tiled_texture(textures_renderer, w, h, 12, p.texture, tile);
    bg.width = static_cast<float>(w) / scale;
    bg.height = static_cast<float>(h) / scale;
    background_key = BackgroundKey{w, h, tile};
    return bg.texture;
}

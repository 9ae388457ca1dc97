// The embedded fonts, images and icons, turned into fonts and textures at the interface scale.
//
// Every call of load_assets replaces all fonts and textures: read the fonts and textures
// tables anew each frame and keep no handle across a scale change.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "app/sdl_compat.h"

struct ImFont;
struct ImFontAtlas;

// One embedded file. The table ends with a row whose name is null; the bytes are constant
// program data that nothing frees.
struct AssetRow {
    const char* name;
    const unsigned char* data;
    uint64_t size;
};
extern "C" const AssetRow asset_rows[];
// The row of that exact name, or null.
const AssetRow* find_asset(const char* name);
// Lets the embedded files' bytes leave memory once the fonts are built and the images decoded;
// they are read in again from the program file if a new scale needs them.
void release_asset_pages();

// Font roles: slots of the fonts table, in this fixed order.
enum FontRole : int {
    font_body = 0,      // body text; the interface library's default font
    font_body_medium,   // button labels, drop-downs, emphasised texts
    font_small,         // hints, notes, field labels, the footer
    font_title,         // screen and section titles
    font_brand,         // the product name beside the emblem
    font_row,           // labels of settings rows
    font_control,       // values in switches, drop-downs and control rows
    FONT_ROLE_COUNT
};
extern ImFont* fonts[FONT_ROLE_COUNT];

struct LoadedFont {
    ImFont* font = nullptr;
    float base_size = 0.0f;  // line height in logical pixels
};
extern std::vector<LoadedFont> loaded_fonts;

// A renderer texture and its display size in logical pixels; an empty slot has no texture
// and sizes 0.
struct TextureAsset {
    CompatTexture* texture = nullptr;
    float width = 0.0f;
    float height = 0.0f;
};
enum TextureSlot : int {
    tex_emblem = 0,
    tex_pattern,
    icon_check,
    icon_error,
    icon_folder,
    icon_warn,
    icon_chevron,
    tex_background,  // made by background_texture, not loaded
    TEXTURE_SLOT_COUNT
};
extern TextureAsset textures[TEXTURE_SLOT_COUNT];

// The window's background: the base colour with the pattern tiled over it from the top-left
// corner, one tile 256 logical units a side, as one texture of w × h pixels. Made on first use
// and again only when the size or the scale changes (or the textures were loaded again); null
// when the renderer cannot draw into a texture.
CompatTexture* background_texture(int w, int h, float scale);
// Starts making the pixels of that background ahead of the frame that shows it, where the
// renderer is the software one (a renderer of the graphics card draws it itself, quickly).
// Call after the interface library's back-ends are up.
void prepare_background(CompatRenderer* renderer, int w, int h, float scale);
constexpr float PATTERN_LOGICAL_SIZE = 256;  // the pattern's tile, a side in logical units

// Loads all fonts and textures at that scale, replacing the previous ones. The caller keeps
// the renderer back-end's font texture in step (destroy before, create after a scale change).
void load_assets(CompatRenderer* renderer, float scale);

// The fonts of load_assets at a scale, built into an atlas of their own. Building needs no
// interface context, so start-up does it on a worker thread while the window comes up.
struct FontSet {
    ImFontAtlas* atlas = nullptr;  // built, its pixels ready for upload; null once adopted
    ImFont* fonts[FONT_ROLE_COUNT] = {};
    std::vector<LoadedFont> loaded;
    float scale = 0.0f;
};
FontSet build_font_set(float scale);
// The textures' pixels decoded and rasterised at a scale, ready for upload. Needs no renderer,
// so start-up makes them on a worker thread too.
struct TexturePixels {
    std::vector<unsigned char> rgba;  // straight R, G, B, A bytes; empty when it failed
    int width = 0, height = 0;
    float display_w = 0.0f, display_h = 0.0f;
};
struct TextureSet {
    TexturePixels slots[TEXTURE_SLOT_COUNT];
    float scale = 0.0f;
};
TextureSet decode_textures(float scale);

// Icons drawn at build time (by rasterise_svg: on Linux at the pixel sizes of the common scales,
// so that most starts never load the icon library; for Windows, which has no icon library, at
// every size a scale from 0.5 to 4 gives). The program's generated table hands itself over with
// use_baked_icons before main; where there is none (the tests) every icon is drawn at run time.
// The table ends with a row whose asset is null.
struct BakedIcon {
    const char* asset;
    int size;                    // width and height in pixels
    const unsigned char* rgba;   // size × size × 4 bytes, as rasterise_svg makes them
};
void use_baked_icons(const BakedIcon* table);
// The table handed over, or null.
const BakedIcon* baked_icon_table();
// The baked pixels of that icon at that size, or null.
const unsigned char* find_baked_icon(const char* asset_name, int size);
TexturePixels decode_png(const char* asset_name, float display_w, float display_h);
TexturePixels rasterise_svg(const char* asset_name, float logical_size, float scale);

// load_assets with the fonts of a set built for the same scale: the set's atlas replaces the
// interface's own (before the first frame, while the atlas is not in use). The textures come
// from ready when it was made for that scale (its pixels are freed once uploaded).
void load_assets_with_fonts(CompatRenderer* renderer, float scale, FontSet& set, TextureSet* ready = nullptr);

// The application icon the window carries (the same picture as the desktop icon set that the
// release archive installs; the largest size that window lists still show sharply).
extern const char* const APP_ICON_ASSET;
// Sets that icon on the window; false (and "asset missing" in the log) when it is not embedded
// or does not decode.
bool set_window_icon(CompatWindow* window);

// Adds an embedded font at size × scale pixels (corrected so that its em is that size) and
// records its line height; null when the asset is missing.
ImFont* add_embedded_font(const char* asset_name, float size, float line_height, float scale);
// The glyph ranges of the title and brand faces (printable ASCII, the Russian alphabet and the
// text table's characters, within the ranges of every face), zero-terminated pairs; the other
// faces have every character of the ranges, since they also set names and paths.
const ImWchar* fixed_text_glyph_ranges();
TextureAsset load_png_texture(CompatRenderer* renderer, const char* asset_name, float display_w, float display_h);
TextureAsset load_svg_texture(CompatRenderer* renderer, const char* asset_name, float logical_size, float scale);

// Line height in logical pixels: the recorded one for a loaded font, 1.3 × its pixel size for
// any other font, 20 for null.
float font_base_size(const ImFont* font);

// The em correction factor (ascender − descender) ÷ units per em read from the font's
// table directory, or 1 when the tables are missing or malformed.
float font_em_factor(const unsigned char* data, uint64_t size);

// Pixel size of an icon of that logical size: integer part of size × scale + 0.5.
int icon_pixel_size(float logical_size, float scale);

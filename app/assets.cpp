#include "app/assets.h"

#include <imgui.h>
#include <stb_image.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "app/screenshot.h"
#include "app/sdl_compat.h"
#include "app/svg_draw.h"
#include "foundation/log.h"
#include "foundation/platform.h"
#include "foundation/text_table.h"
#include "foundation/wake.h"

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

// Code points of one UTF-8 text (a broken sequence is skipped a byte at a time).
void add_code_points(const char* text, std::vector<uint32_t>& out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (p && *p) {
        uint32_t c = *p;
        int more = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : -1;
        if (more < 0) {
            ++p;
            continue;
        }
        c &= more == 0 ? 0x7f : (0x3f >> more);
        int i = 1;
        for (; i <= more && (p[i] & 0xc0) == 0x80; ++i) c = (c << 6) | (p[i] & 0x3f);
        if (i <= more) {
            ++p;
            continue;
        }
        out.push_back(c);
        p += more + 1;
    }
}

bool in_glyph_ranges(uint32_t c) {
    for (const ImWchar* r = glyph_ranges; r[0]; r += 2)
        if (c >= r[0] && c <= r[1]) return true;
    return false;
}

}  // namespace

const ImWchar* fixed_text_glyph_ranges() {
    // The title and brand faces set only the interface's own texts (titles, the product name)
    // with version numbers in them: printable ASCII, the Russian alphabet and what the text
    // table holds, within the ranges every face has. Rasterising the other Latin-1 and Cyrillic letters at the two
    // largest sizes took close to half of the atlas's time.
    static const std::vector<ImWchar> ranges = [] {
        std::vector<uint32_t> points;
        for (uint32_t c = 0x20; c <= 0x7e; ++c) points.push_back(c);
        // The whole Russian alphabet, so that a new title never falls back.
        for (uint32_t c = 0x410; c <= 0x44f; ++c) points.push_back(c);
        points.push_back(0x401);
        points.push_back(0x451);
        points.push_back(0x2026);  // the ellipsis the interface library uses for cut texts
        for (const TextRow& row : text_rows) {
            add_code_points(row.en, points);
            add_code_points(row.ru, points);
        }
        std::sort(points.begin(), points.end());
        std::vector<ImWchar> out;
        for (uint32_t c : points) {
            if (!in_glyph_ranges(c)) continue;
            if (!out.empty() && (out.back() == c || out.back() + 1u == c)) {
                out.back() = static_cast<ImWchar>(c);
                continue;
            }
            out.push_back(static_cast<ImWchar>(c));
            out.push_back(static_cast<ImWchar>(c));
        }
        out.push_back(0);
        return out;
    }();
    return ranges.data();
}

namespace {

struct FontSpec {
    const char* asset;
    float size;
    float line_height;
    bool fixed_texts;  // sets only the interface's own texts: fixed_text_glyph_ranges()
};
// Slot order of FontRole.
const FontSpec font_specs[FONT_ROLE_COUNT] = {
    {"Inter-Regular.otf", 15, 20, false},
    {"Inter-Medium.otf", 15, 20, false},
    {"Inter-Regular.otf", 13, 18, false},
    {"MontserratAlternates-Bold.ttf", 25, 32, true},
    {"MontserratAlternates-SemiBold.ttf", 17, 22, true},
    {"Inter-Regular.otf", 16, 24, false},
    {"Inter-Medium.otf", 14, 20, false},
};

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

const AssetRow* find_asset(const char* name) {
    if (!name) return nullptr;
    for (const AssetRow* r = asset_rows; r->name; ++r)
        if (std::strcmp(r->name, name) == 0) return r;
    return nullptr;
}

void release_asset_pages() {
    for (const AssetRow* r = asset_rows; r->name; ++r) plat_release_readonly_pages(r->data, r->size);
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
                    float line_height, float scale, const ImWchar* ranges = glyph_ranges) {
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
                                           pixels, &cfg, ranges);
    }
    list.push_back(LoadedFont{font, line_height});
    return font;
}

const ImWchar* spec_ranges(const FontSpec& spec) { return spec.fixed_texts ? fixed_text_glyph_ranges() : glyph_ranges; }

void load_textures(CompatRenderer* renderer, float scale, TextureSet* ready);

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
                                   font_specs[i].line_height, scale, spec_ranges(font_specs[i]));
    // The pixels the renderer back-end uploads: building them here leaves only the upload.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    set.atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
    // The coverage pixels the colour ones came from are not needed again.
    IM_FREE(set.atlas->TexPixelsAlpha8);
    set.atlas->TexPixelsAlpha8 = nullptr;
    return set;
}

void load_assets_with_fonts(CompatRenderer* renderer, float scale, FontSet& set, TextureSet* ready) {
    ImGuiIO& io = ImGui::GetIO();
    // The context owns its atlas and frees it when it ends; the set's takes its place.
    IM_DELETE(io.Fonts);
    io.Fonts = set.atlas;
    set.atlas = nullptr;
    loaded_fonts = std::move(set.loaded);
    for (int i = 0; i < FONT_ROLE_COUNT; ++i) fonts[i] = set.fonts[i];
    io.FontDefault = fonts[font_body];
    load_textures(renderer, scale, ready);
}

float font_base_size(const ImFont* font) {
    if (!font) return 20.0f;
    for (const LoadedFont& f : loaded_fonts)
        if (f.font == font) return f.base_size;
    return 1.3f * font->FontSize;
}

namespace {

TextureAsset upload(CompatRenderer* renderer, const TexturePixels& p) {
    TextureAsset out;
    if (p.width <= 0) return out;
    out.texture = compat_create_rgba_texture(renderer, p.width, p.height, p.rgba.data());
    out.width = p.display_w;
    out.height = p.display_h;
    return out;
}

}  // namespace

TexturePixels decode_png(const char* asset_name, float display_w, float display_h) {
    TexturePixels out;
    const AssetRow* row = find_asset(asset_name);
    if (!row) {
        log_line("asset missing: %s", asset_name ? asset_name : "");
        return out;
    }
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(row->data, static_cast<int>(row->size), &w, &h, &channels, 4);
    if (!pixels) return out;
    out.rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
    stbi_image_free(pixels);
    out.width = w;
    out.height = h;
    out.display_w = display_w;
    out.display_h = display_h;
    return out;
}

TextureAsset load_png_texture(CompatRenderer* renderer, const char* asset_name, float display_w, float display_h) {
    return upload(renderer, decode_png(asset_name, display_w, display_h));
}

const char* const APP_ICON_ASSET = "app_icon_128.png";

bool set_window_icon(CompatWindow* window) {
    // Windows draws the title bar's and Alt+Tab's icons at sizes of its own: the program's icon
    // resource has each of them, where one picture would be shrunk.
    int small_px = 0, big_px = 0;
    if (plat_set_window_icons(compat_native_window(window), &small_px, &big_px)) {
        log_line("window icons %d and %d px from the program's icon resource", small_px, big_px);
        return true;
    }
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

TexturePixels rasterise_svg(const char* asset_name, float logical_size, float scale) {
    TexturePixels out;
    const AssetRow* row = find_asset(asset_name);
    if (!row) {
        log_line("asset missing: %s", asset_name ? asset_name : "");
        return out;
    }
    const int n = icon_pixel_size(logical_size, scale);
    if (n <= 0 || !draw_svg(row->data, row->size, n, out.rgba)) return out;
    out.width = out.height = n;
    out.display_w = out.display_h = logical_size;
    return out;
}

TextureAsset load_svg_texture(CompatRenderer* renderer, const char* asset_name, float logical_size, float scale) {
    return upload(renderer, rasterise_svg(asset_name, logical_size, scale));
}

void load_assets(CompatRenderer* renderer, float scale) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    loaded_fonts.clear();
    for (int i = 0; i < FONT_ROLE_COUNT; ++i)
        fonts[i] = add_font_to(io.Fonts, loaded_fonts, font_specs[i].asset, font_specs[i].size,
                               font_specs[i].line_height, scale, spec_ranges(font_specs[i]));
    io.FontDefault = fonts[font_body];
    load_textures(renderer, scale, nullptr);
}

namespace {

struct TextureSpec {
    TextureSlot slot;
    const char* asset;
    bool svg;
    float width, height;  // logical; an icon is square
};
const TextureSpec texture_specs[] = {
    {tex_emblem, "l_emblem.png", false, 40, 40},
    {tex_pattern, "l_pattern.png", false, PATTERN_LOGICAL_SIZE, PATTERN_LOGICAL_SIZE},
    {icon_check, "l_ic_check.svg", true, 16, 16},
    {icon_error, "l_ic_error.svg", true, 16, 16},
    {icon_warn, "l_ic_warn.svg", true, 16, 16},
    {icon_chevron, "l_ic_chevron.svg", true, 16, 16},
    {icon_folder, "l_ic_folder.svg", true, 24, 24},
};

TexturePixels decode_spec(const TextureSpec& t, float scale) {
    if (!t.svg) return decode_png(t.asset, t.width, t.height);
    const int n = icon_pixel_size(t.width, scale);
    if (const unsigned char* baked = find_baked_icon(t.asset, n)) {
        TexturePixels p;
        p.rgba.assign(baked, baked + static_cast<size_t>(n) * n * 4);
        p.width = p.height = n;
        p.display_w = p.display_h = t.width;
        return p;
    }
    return rasterise_svg(t.asset, t.width, scale);
}

CompatRenderer* textures_renderer = nullptr;
struct BackgroundKey {
    int w = 0, h = 0;
    float tile = 0;
    bool operator==(const BackgroundKey& o) const { return w == o.w && h == o.h && tile == o.tile; }
} background_key;
// The background of the size before the current one: a window changed back to it (a resize
// undone, a move between two displays) shows it again at once.
struct KeptBackground {
    BackgroundKey key;
    CompatTexture* texture = nullptr;
} previous_background;
bool background_shown = false;  // a background texture was made since the textures were loaded

// The background's pixels, made by a worker: a software renderer of its own draws the bytes
// that the window's software renderer would, so the interface thread only uploads them. One
// size at a time; a request for another size while one is being made is taken up by a later
// request (every frame asks again until its size is there).
class BackgroundPixels {
public:
    ~BackgroundPixels() {
        if (worker_.joinable()) worker_.join();
    }

    // Starts making that size's pixels unless they are made or being made (or another size is).
    void request(const BackgroundKey& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!(made_for_ == key) && !running_) start(key);
    }

    // The pixels for that size, once made (the worker keeps no copy). With wait, the caller
    // waits until they are: behind a job for another size, then for its own.
    bool take(const BackgroundKey& key, bool wait, std::vector<uint8_t>& out) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!(made_for_ == key)) {
            if (!wait) return false;
            done_.wait(lock, [this] { return !running_; });
            start(key);
        }
        if (wait) done_.wait(lock, [this] { return !running_; });
        if (running_ || !ready_) return false;
        out = std::move(pixels_);
        pixels_.clear();
        ready_ = false;
        made_for_ = BackgroundKey{};  // taken: a later request for the size makes it again
        return true;
    }

private:
    void make(const BackgroundKey& key) {
        plat_name_this_thread("background");
        const TexturePixels tile = decode_png("l_pattern.png", PATTERN_LOGICAL_SIZE, PATTERN_LOGICAL_SIZE);
        std::vector<uint8_t> pixels;
        const bool ok = tile.width > 0 && compat_draw_tiles_in_memory(key.w, key.h, 12, tile.rgba.data(), tile.width,
                                                                      tile.height, key.tile, pixels);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pixels_ = std::move(pixels);
            ready_ = ok;
            running_ = false;
        }
        done_.notify_all();
        wake_main_loop();  // the frame that waits for it is drawn now, not at the next timeout
    }

    // Called with the lock held and no job running.
    void start(const BackgroundKey& key) {
        if (worker_.joinable()) worker_.join();  // done: it has set running_ back
        made_for_ = key;
        ready_ = false;
        pixels_.clear();
        running_ = true;
        worker_ = std::thread([this, key] { make(key); });
    }

    std::mutex mutex_;
    std::condition_variable done_;
    std::thread worker_;
    BackgroundKey made_for_;
    bool running_ = false;
    bool ready_ = false;
    std::vector<uint8_t> pixels_;
};

BackgroundPixels& background_pixels() {
    static BackgroundPixels pixels;
    return pixels;
}

void load_textures(CompatRenderer* renderer, float scale, TextureSet* ready) {
    textures_renderer = renderer;
    for (TextureAsset& t : textures) {
        if (t.texture) compat_destroy_texture(t.texture);
        t = TextureAsset{};
    }
    if (previous_background.texture) compat_destroy_texture(previous_background.texture);
    previous_background = KeptBackground{};
    background_shown = false;  // the first frame at a new scale waits for its background too
    const bool use_ready = ready && ready->scale == scale;
    for (const TextureSpec& t : texture_specs) {
        if (use_ready) {
            textures[t.slot] = upload(renderer, ready->slots[t.slot]);
            ready->slots[t.slot] = TexturePixels{};  // decoded pixels are not kept once uploaded
        } else {
            textures[t.slot] = upload(renderer, decode_spec(t, scale));
        }
    }
}

}  // namespace

namespace {
// Set during static initialisation, before any thread runs.
const BakedIcon* baked_icons = nullptr;
}  // namespace

void use_baked_icons(const BakedIcon* table) { baked_icons = table; }
const BakedIcon* baked_icon_table() { return baked_icons; }

const unsigned char* find_baked_icon(const char* asset_name, int size) {
    if (!baked_icons || !asset_name) return nullptr;
    for (const BakedIcon* b = baked_icons; b->asset; ++b)
        if (b->size == size && std::strcmp(b->asset, asset_name) == 0) return b->rgba;
    return nullptr;
}

TextureSet decode_textures(float scale) {
    TextureSet set;
    set.scale = scale;
    for (const TextureSpec& t : texture_specs) set.slots[t.slot] = decode_spec(t, scale);
    return set;
}

void prepare_background(CompatRenderer* renderer, int w, int h, float scale) {
    const float tile = PATTERN_LOGICAL_SIZE * scale;
    if (w <= 0 || h <= 0 || tile < 1.0f || !compat_renderer_is_software(renderer)) return;
    background_pixels().request(BackgroundKey{w, h, tile});
}

CompatTexture* background_texture(int w, int h, float scale) {
    const TextureAsset& p = textures[tex_pattern];
    const float tile = p.width * scale;
    if (!p.texture || w <= 0 || h <= 0 || tile < 1.0f) return nullptr;
    const BackgroundKey key{w, h, tile};
    TextureAsset& bg = textures[tex_background];
    if (bg.texture && background_key == key) return bg.texture;
    if (previous_background.texture && previous_background.key == key) {
        std::swap(bg.texture, previous_background.texture);
        std::swap(background_key, previous_background.key);
        bg.width = static_cast<float>(w) / scale;
        bg.height = static_cast<float>(h) / scale;
        return bg.texture;
    }
    CompatTexture* made = nullptr;
    if (compat_renderer_is_software(textures_renderer)) {
        // Until the worker is done the frame draws the tiles one by one; only the first
        // background at a scale (the first frame's) and the screenshot mode's are waited for.
        background_pixels().request(key);
        std::vector<uint8_t> pixels;
        if (!background_pixels().take(key, !background_shown || screenshot_mode_on(), pixels)) return nullptr;
        made = compat_create_background_texture(textures_renderer, w, h, pixels.data());
    } else {
        // A renderer of the graphics card draws the tiles into the texture itself.
        made = compat_make_tiled_texture(textures_renderer, w, h, 12, p.texture, tile);
    }
    if (!made) return nullptr;
    if (previous_background.texture) compat_destroy_texture(previous_background.texture);
    previous_background = KeptBackground{background_key, bg.texture};
    bg = TextureAsset{};
    bg.texture = made;
    bg.width = static_cast<float>(w) / scale;
    bg.height = static_cast<float>(h) / scale;
    background_key = key;
    background_shown = true;
    return bg.texture;
}

#include "app/font_prebuild.h"

#include <imgui.h>

#include <system_error>

#include "foundation/platform.h"

FontPrebuild::~FontPrebuild() {
    wait();
    if (set.atlas) IM_DELETE(set.atlas);
}

void FontPrebuild::start(float scale) {
    try {
        worker = std::thread([this, scale] { set = build_font_set(scale); });
    } catch (const std::system_error&) {
        // No thread: the fonts are built on this one later.
    }
    try {
        texture_worker = std::thread([this, scale] {
            texture_set = decode_textures(scale);
            textures_ready = true;
        });
    } catch (const std::system_error&) {
    }
}

void FontPrebuild::wait() {
    if (worker.joinable()) worker.join();
    if (texture_worker.joinable()) texture_worker.join();
}

void FontPrebuild::load_assets_into(CompatRenderer* renderer, float scale) {
    wait();
    if (set.atlas && set.scale == scale) {
        load_assets_with_fonts(renderer, scale, set, textures_ready ? &texture_set : nullptr);
        texture_set = TextureSet{};
        // What the workers allocated and freed (glyph and icon drawing, the uploaded pixels)
        // stays in their heaps otherwise, on top of everything the window takes from here on.
        plat_trim_heap();
        // The atlas is built and the images are decoded: the embedded files are not read again
        // unless the scale changes.
        release_asset_pages();
        return;
    }
    if (set.atlas) IM_DELETE(set.atlas);
    set = FontSet{};
    texture_set = TextureSet{};
    plat_trim_heap();
    load_assets(renderer, scale);
}

// The font atlas and the textures' pixels, built on two worker threads that start before the
// platform layer so that the 30-40 ms of glyph rasterising, and the loading of the icon library
// with the icons' drawing, overlap the window's and the renderer's creation.
#pragma once

#include <thread>

#include "app/assets.h"

class FontPrebuild {
public:
    FontPrebuild() = default;
    FontPrebuild(const FontPrebuild&) = delete;
    FontPrebuild& operator=(const FontPrebuild&) = delete;
    // Waits for the worker and frees an atlas that was never taken.
    ~FontPrebuild();

    // Starts building the fonts and the textures for that scale (without a thread to be had,
    // nothing happens and load_assets builds them as before). Call before any interface context exists.
    void start(float scale);
    // load_assets for the current context: the prebuilt fonts when they were built for this
    // scale, otherwise everything is built here. Waits for the worker first.
    void load_assets_into(CompatRenderer* renderer, float scale);
    // Waits for the workers. Call before creating the interface context: the interface
    // library's allocation counters belong to the context and are not made for two threads.
    void wait();

private:
    std::thread worker;
    std::thread texture_worker;
    FontSet set;
    TextureSet texture_set;
    bool textures_ready = false;
};

// The parts of the SDL adaptation that need SDL's window-system header, kept out of
// sdl_compat.h so that the X11 names it brings in reach no other file.
#include "app/sdl_compat.h"

#include <SDL_syswm.h>

uint64_t compat_x11_window_id(SDL_Window* window) {
    if (!window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<uint64_t>(info.info.x11.window);
#endif
    return 0;
}

SDL_Texture* compat_make_tiled_texture(SDL_Renderer* renderer, int w, int h, uint8_t grey, SDL_Texture* tile_texture,
                                       float tile) {
    if (!renderer || !SDL_RenderTargetSupported(renderer)) return nullptr;
    SDL_Texture* out = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!out) return nullptr;
    SDL_Texture* before = SDL_GetRenderTarget(renderer);
    SDL_Rect clip_before;
    SDL_RenderGetClipRect(renderer, &clip_before);
    const bool clipped = SDL_RenderIsClipEnabled(renderer) == SDL_TRUE;
    Uint8 r, g, b, a;
    SDL_GetRenderDrawColor(renderer, &r, &g, &b, &a);
    bool ok = SDL_SetRenderTarget(renderer, out) == 0;
    if (ok) {
        SDL_RenderSetClipRect(renderer, nullptr);
        SDL_SetRenderDrawColor(renderer, grey, grey, grey, 255);
        SDL_RenderClear(renderer);
        const SDL_Color white{255, 255, 255, 255};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (float y = 0; y < static_cast<float>(h) && ok; y += tile)
            for (float x = 0; x < static_cast<float>(w) && ok; x += tile) {
                const SDL_Vertex v[4] = {{{x, y}, white, {0, 0}},
                                         {{x + tile, y}, white, {1, 0}},
                                         {{x + tile, y + tile}, white, {1, 1}},
                                         {{x, y + tile}, white, {0, 1}}};
                ok = SDL_RenderGeometry(renderer, tile_texture, v, 4, order, 6) == 0;
            }
    }
    SDL_SetRenderTarget(renderer, before);
    SDL_RenderSetClipRect(renderer, clipped ? &clip_before : nullptr);
    SDL_SetRenderDrawColor(renderer, r, g, b, a);
    if (!ok) {
        SDL_DestroyTexture(out);
        return nullptr;
    }
    // Drawn at its own size: every pixel is copied as it is.
    SDL_SetTextureScaleMode(out, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(out, SDL_BLENDMODE_NONE);
    return out;
}

// A headless window for interface tests: SDL's dummy video driver (or the display in DISPLAY
// when UI_HARNESS_X11 is set), the software renderer, a Dear ImGui context with both back-ends,
// the launcher's assets, and a way to read the rendered pixels back.
#pragma once

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/interface_input.h"
#include "app/sdl_compat.h"

struct UiHarness {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    ImGuiContext* ctx = nullptr;
    int width = 0, height = 0;
    float scale = 1.0f;
    std::vector<uint8_t> pixels;  // RGB24 of the last frame
    // The mouse as the next frames see it (logical coordinates), when set.
    bool mouse_override = false;
    ImVec2 mouse{-1, -1};
    bool mouse_down = false;

    bool open(float s) {
        scale = s;
        if (!std::getenv("UI_HARNESS_X11")) SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_setenv("SDL_RENDER_DRIVER", "software", 1);
        compat_set_start_hints();
        interface_input = InterfaceInput();
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
        width = static_cast<int>(800 * s);
        height = static_cast<int>(480 * s);
        window = SDL_CreateWindow("Varnhollow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
        if (!window) return false;
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) return false;
        IMGUI_CHECKVERSION();
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL2_InitForSDLRenderer(window);
        ImGui_ImplSDLRenderer_Init(renderer);
        load_assets(renderer, s);
        return true;
    }

    // Changes the scale as the main loop does: new window size, fonts and textures rebuilt.
    void rescale(float s) {
        scale = s;
        width = static_cast<int>(800 * s);
        height = static_cast<int>(480 * s);
        SDL_SetWindowSize(window, width, height);
        ImGui_ImplSDLRenderer_DestroyFontsTexture();
        load_assets(renderer, s);
        ImGui_ImplSDLRenderer_CreateFontsTexture();
    }

    // One full frame: the queued events through the binding capture to the interface library
    // (as the main loop hands them on), new frame, draw, render, read the pixels back.
    void frame(const std::function<void()>& draw) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) pass_event_to_interface(e);
        start_interface_frame();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
        io.DeltaTime = 1.0f / 60.0f;
        if (mouse_override) {
            io.MousePos = ImVec2(mouse.x * scale, mouse.y * scale);
            io.MouseDown[0] = mouse_down;
        }
        ImGui::NewFrame();
        draw();
        ImGui::Render();
        SDL_SetRenderDrawColor(renderer, 12, 12, 12, 255);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        pixels.assign(static_cast<size_t>(width) * height * 3, 0);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, pixels.data(), width * 3);
        SDL_RenderPresent(renderer);
    }

    // Pixel at window pixel (x, y) of the last frame, packed as 0xRRGGBB.
    uint32_t at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    // Pixel at a logical point of the 800 × 480 layout.
    uint32_t at_logical(float x, float y) const { return at(static_cast<int>(x * scale), static_cast<int>(y * scale)); }

    // Count of pixels in the logical rectangle whose colour is near (r, g, b).
    int count_near(float x0, float y0, float x1, float y1, int r, int g, int b, int tol = 12) const {
        int n = 0;
        for (int y = static_cast<int>(y0 * scale); y < static_cast<int>(y1 * scale); ++y)
            for (int x = static_cast<int>(x0 * scale); x < static_cast<int>(x1 * scale); ++x) {
                const uint32_t c = at(x, y);
                const int cr = (c >> 16) & 255, cg = (c >> 8) & 255, cb = c & 255;
                if (std::abs(cr - r) <= tol && std::abs(cg - g) <= tol && std::abs(cb - b) <= tol) ++n;
            }
        return n;
    }
    // Count of pixels in the logical rectangle brighter than the given grey level on every channel.
    int count_bright(float x0, float y0, float x1, float y1, int level = 200) const {
        int n = 0;
        for (int y = static_cast<int>(y0 * scale); y < static_cast<int>(y1 * scale); ++y)
            for (int x = static_cast<int>(x0 * scale); x < static_cast<int>(x1 * scale); ++x) {
                const uint32_t c = at(x, y);
                if (int((c >> 16) & 255) > level && int((c >> 8) & 255) > level && int(c & 255) > level) ++n;
            }
        return n;
    }

    // Moves the mouse to the logical point and clicks there over two frames.
    void click(float x, float y, const std::function<void()>& draw) {
        mouse_override = true;
        mouse = ImVec2(x, y);
        mouse_down = false;
        frame(draw);
        mouse_down = true;
        frame(draw);
        mouse_down = false;
        frame(draw);
    }
    // A key press and its release, one frame each (1.86 keeps key state, not events).
    void key(SDL_Scancode sc, const std::function<void()>& draw) {
        push_key(sc, true);
        frame(draw);
        push_key(sc, false);
        frame(draw);
    }

    // Writes the last frame as a 24-bit BMP (to look at while developing).
    bool save_bmp(const std::string& path) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 24, width * 3,
                                                            SDL_PIXELFORMAT_RGB24);
        if (!s) return false;
        const bool ok = SDL_SaveBMP(s, path.c_str()) == 0;
        SDL_FreeSurface(s);
        return ok;
    }

    // Queues a key press and release, spread over frames by the caller (1.86 keeps key state,
    // not events: a press and a release in one frame would be lost).
    static void push_key(SDL_Scancode sc, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        SDL_PushEvent(&e);
    }

    void close() {
        for (TextureAsset& t : textures) {
            if (t.texture) SDL_DestroyTexture(t.texture);
            t = TextureAsset{};
        }
        if (ctx) {
            ImGui_ImplSDLRenderer_Shutdown();
            ImGui_ImplSDL2_Shutdown();
            ImGui::DestroyContext(ctx);
            ctx = nullptr;
        }
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
        SDL_Quit();
    }
    ~UiHarness() { close(); }
};

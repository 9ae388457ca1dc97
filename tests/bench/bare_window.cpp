// The yardstick of the benchmarks: the least an SDL2 + Dear ImGui program with the launcher's
// window can do. Same window (800 x 480, hidden until the first frame is drawn), same renderer
// with vertical sync, same loop pacing (an event wait of at most 50 ms, then a frame), but the
// interface library's default font and a frame that holds one text. Like the launcher it says
// "first frame presented" on standard error once its first frame is on screen, and it ends on
// a quit event (SIGTERM gives one).
// With VRNHW_BENCH_BARE_IDLE set it is the floor of an idle window instead: after its first frame
// it only waits for events, 50 ms at a time, and draws a frame only for an event that came, so
// what it costs is what waking 20 times a second through the window library costs.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <cstdio>
#include <cstdlib>

int main(int, char**) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "cannot start: SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("Bare window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 480,
                                          SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "cannot start: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RenderSetVSync(renderer, 1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);

    const char* idle_mode = std::getenv("VRNHW_BENCH_BARE_IDLE");
    const bool only_wait = idle_mode && *idle_mode;
    bool shown = false;
    bool presented = false;
    bool running = true;
    while (running) {
        SDL_Event event;
        bool have = SDL_WaitEventTimeout(&event, 50) != 0;
        if (only_wait && presented && !have) continue;
        while (have) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            if (event.type == SDL_QUIT) running = false;
            have = SDL_PollEvent(&event) != 0;
        }
        ImGui_ImplSDLRenderer_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImGui::TextUnformatted("Bare window");
        ImGui::End();
        if (!shown) {
            SDL_ShowWindow(window);
            shown = true;
        }
        ImGui::Render();
        SDL_SetRenderDrawColor(renderer, 12, 12, 12, 255);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        SDL_RenderPresent(renderer);
        if (!presented) {
            std::fprintf(stderr, "first frame presented\n");
            presented = true;
        }
    }

    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

// The parts of the SDL adaptation kept out of sdl_compat.h: those that need SDL's window-system
// header (so that the X11 names it brings in reach no other file), the picture of the renderer's
// output, and the interface library's SDL back-ends, whose headers name SDL's types.
#include "app/sdl_compat.h"

#include <SDL_syswm.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/platform.h"
#include "foundation/wake.h"
#ifdef _WIN32
#include "foundation/platform_win32.h"
#endif

#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

std::thread::id display_thread;

// libX11's I/O error handler: the connection to the display is gone (the X server ended, a
// session switch). libX11 calls exit as soon as this returns. Two threads in exit at once
// deadlock (each waits on a lock the other holds), so only the interface thread returns.
int on_display_lost(Display*) {
    mark_program_ending();
    if (std::this_thread::get_id() == display_thread) {
        log_line("the display connection was lost: closing");
        return 0;
    }
    // A background thread (a wake-up of the loop) found it first: the interface thread meets
    // the same end in its next wait and exits. Should it not (it may wait on a lock this thread
    // holds inside the window library), the process ends here, its logs flushed.
    for (int i = 0; i < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    log_line("the display connection was lost: closing");
    std::fflush(nullptr);
    _exit(1);
}

}  // namespace

void compat_watch_display_loss() {
    display_thread = std::this_thread::get_id();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    // The window library has loaded libX11 itself; its handler is one for the whole process.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return;
    using Handler = int (*)(Display*);
    auto set_handler = reinterpret_cast<Handler (*)(Handler)>(dlsym(x11, "XSetIOErrorHandler"));
    if (set_handler) set_handler(on_display_lost);
}
#else
void compat_watch_display_loss() {}
#endif

// ---- the loop's event wait ----

#if defined(SDL_VIDEO_DRIVER_X11) && !defined(_WIN32)
namespace {

// The wake-up of quiet waits: an event counter that compat_push_user_event adds to. Made once,
// by the first attached waiter, and never closed, so a background thread's late wake-up can
// never reach a descriptor number that something else has taken since.
std::atomic<int> wake_fd{-1};
std::once_flag wake_fd_made;

int quiet_wake_fd() {
    std::call_once(wake_fd_made, [] { wake_fd.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); });
    return wake_fd.load();
}

}  // namespace

void compat_wake_event_wait() {
    int fd = wake_fd.load();
    if (fd < 0) return;
    const uint64_t one = 1;
    ssize_t n = write(fd, &one, sizeof one);  // a full counter is a wake-up all the same
    (void)n;
}

namespace {

// The library's handlers of SIGINT and SIGTERM only note the quit for its next pump, which a
// quiet wait does not do until something else stirs it: a handler in front of each also ends
// the quiet wait. It lands on any thread, and maybe between the wait's look at the queue and
// its sleep, so it wakes through the event counter rather than by interrupting the sleep.
struct sigaction library_quit_handler[2];  // SIGINT's, SIGTERM's
std::atomic<bool> quit_signals_chained{false};

int quit_slot(int sig) { return sig == SIGTERM ? 1 : 0; }

void on_quit_signal(int sig, siginfo_t* info, void* context);

void put_handler_in_front(int sig) {
    struct sigaction ours{};
    ours.sa_sigaction = on_quit_signal;
    ours.sa_flags = SA_SIGINFO | (library_quit_handler[quit_slot(sig)].sa_flags & SA_RESTART);
    sigemptyset(&ours.sa_mask);
    sigaction(sig, &ours, nullptr);
}

void on_quit_signal(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    const struct sigaction& lib = library_quit_handler[quit_slot(sig)];
    if (lib.sa_flags & SA_SIGINFO)
        lib.sa_sigaction(sig, info, context);
    else if (lib.sa_handler != SIG_DFL && lib.sa_handler != SIG_IGN)
        lib.sa_handler(sig);
    put_handler_in_front(sig);  // the library's handler puts itself back in place every time
    compat_wake_event_wait();
    errno = saved;
}

void chain_quit_signals() {
    if (quit_signals_chained.load()) return;
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction now{};
        sigaction(sig, nullptr, &now);
        // Only where the library handles the signal (it leaves one that was not its to take).
        const bool library_handles = (now.sa_flags & SA_SIGINFO) ? now.sa_sigaction != on_quit_signal
                                                                 : now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
        if (!library_handles) continue;
        library_quit_handler[quit_slot(sig)] = now;
        put_handler_in_front(sig);
    }
    quit_signals_chained.store(true);
}

void release_quit_signals() {
    if (!quit_signals_chained.exchange(false)) return;
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction now{};
        sigaction(sig, nullptr, &now);
        // Back to the library's, which its shutdown then resets to the default.
        if ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == on_quit_signal)
            sigaction(sig, &library_quit_handler[quit_slot(sig)], nullptr);
    }
}

}  // namespace

bool EventWaiter::attach(SDL_Window* window) {
    display_ = nullptr;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!window || !driver || std::strcmp(driver, "x11") != 0) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return false;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return false;
    pending_ = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XPending"));
    auto connection = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XConnectionNumber"));
    if (!pending_ || !connection || quiet_wake_fd() < 0) return false;
    display_fd_ = connection(info.info.x11.display);
    if (display_fd_ < 0) return false;
    display_ = info.info.x11.display;
    chain_quit_signals();
    return true;
}

bool EventWaiter::quiet_wait(SDL_Event& e, int timeout_ms, bool& stirred) {
    stirred = true;
    // Already there: an event in the library's queue (a wake-up, one the renderer posted), or
    // one that libX11 read along with a reply. XPending also sends what is buffered, as the
    // library's wait would before it sleeps.
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || pending_(display_) > 0) return SDL_PollEvent(&e) != 0;
    pollfd fds[2] = {{display_fd_, POLLIN, 0}, {wake_fd.load(), POLLIN, 0}};
    int n = poll(fds, 2, timeout_ms);
    if (n == 0) {
        stirred = false;
        return false;
    }
    if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        ssize_t r = read(fds[1].fd, &count, sizeof count);
        (void)r;
    }
    // Input, a window event, a lost connection (the library's pump meets it), a wake-up (also
    // that of a quit signal), or a signal (n < 0: the pump turns a SIGTERM into a quit).
    return SDL_PollEvent(&e) != 0;
}

void compat_quit() {
    release_quit_signals();
    SDL_Quit();
}
#else
void compat_wake_event_wait() {}
void compat_quit() { SDL_Quit(); }
bool EventWaiter::attach(SDL_Window*) { return false; }
bool EventWaiter::quiet_wait(SDL_Event&, int, bool& stirred) {
    stirred = true;
    return false;
}
#endif

bool EventWaiter::wait(SDL_Event& e, int timeout_ms) {
    const bool quiet = display_ && rule_.next_is_quiet(timeout_ms, SDL_NumJoysticks() > 0);
    bool stirred = false;  // the library's own wait tells only whether an event came
    const bool got = quiet ? quiet_wait(e, timeout_ms, stirred) : SDL_WaitEventTimeout(&e, timeout_ms) != 0;
    rule_.after(got || stirred, quiet);
    last_quiet_ = quiet;
    return got;
}

namespace {
EventWaiter& launcher_waiter() {
    static EventWaiter waiter;
    return waiter;
}
}  // namespace

void compat_attach_event_wait(SDL_Window* window) { launcher_waiter().attach(window); }
bool compat_wait_event(SDL_Event& e, int timeout_ms) { return launcher_waiter().wait(e, timeout_ms); }

uint64_t compat_native_window(SDL_Window* window) {
    if (!window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<uint64_t>(info.info.x11.window);
#endif
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
    if (info.subsystem == SDL_SYSWM_WINDOWS) return reinterpret_cast<uintptr_t>(info.info.win.window);
#endif
    return 0;
}

void set_dark_title_bar(SDL_Window* window) { plat_set_dark_title_bar(compat_native_window(window)); }

// ---- display-scale changes ----

#ifdef _WIN32
namespace {

// The event type that carries a new DPI of the launcher's window (0 until it is watched).
std::atomic<uint32_t> dpi_event_type{0};
std::atomic<uint32_t> dpi_window_id{0};

// Called by the window procedure, on the interface thread, while SDL dispatches the window's
// messages (or while a call of ours moves the window): the event waits in the queue for the
// loop's event step.
void push_dpi_change(int dpi) {
    SDL_Event e{};
    e.type = dpi_event_type.load();
    if (e.type == 0) return;
    e.user.windowID = dpi_window_id.load();
    e.user.code = dpi;
    SDL_PushEvent(&e);
}

}  // namespace

void compat_watch_display_scale(SDL_Window* window) {
    if (!window || dpi_event_type.load() != 0) return;
    const uint32_t type = compat_register_user_event();
    if (type == 0) return;
    dpi_window_id.store(SDL_GetWindowID(window));
    dpi_event_type.store(type);
    if (!plat_watch_window_dpi(compat_native_window(window), push_dpi_change)) dpi_event_type.store(0);
}

bool compat_is_display_scale_event(const SDL_Event& e, SDL_Window* window) {
    const uint32_t type = dpi_event_type.load();
    return type != 0 && e.type == type && e.user.windowID == SDL_GetWindowID(window);
}

float compat_display_scale_after(const SDL_Event& e, SDL_Window*) { return static_cast<float>(e.user.code) / 96.0f; }
#else
void compat_watch_display_scale(SDL_Window*) {}

bool compat_is_display_scale_event(const SDL_Event& e, SDL_Window* window) {
    return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED &&
           e.window.windowID == SDL_GetWindowID(window);
}

float compat_display_scale_after(const SDL_Event&, SDL_Window* window) { return compat_display_content_scale(window); }
#endif

void mark_main_window(SDL_Window* window) {
    plat_mark_main_window(reinterpret_cast<void*>(static_cast<uintptr_t>(compat_native_window(window))));
}

namespace {

// The base colour, then the tile texture from the top-left corner across w × h pixels, each
// tile as the two triangles a textured quad of the interface library gives; into whatever the
// renderer draws to.
bool draw_tiles(SDL_Renderer* renderer, int w, int h, uint8_t grey, SDL_Texture* tile_texture, float tile) {
    SDL_SetRenderDrawColor(renderer, grey, grey, grey, 255);
    if (SDL_RenderClear(renderer) != 0) return false;
    const SDL_Color white{255, 255, 255, 255};
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (float y = 0; y < static_cast<float>(h); y += tile)
        for (float x = 0; x < static_cast<float>(w); x += tile) {
            const SDL_Vertex v[4] = {{{x, y}, white, {0, 0}},
                                     {{x + tile, y}, white, {1, 0}},
                                     {{x + tile, y + tile}, white, {1, 1}},
                                     {{x, y + tile}, white, {0, 1}}};
            if (SDL_RenderGeometry(renderer, tile_texture, v, 4, order, 6) != 0) return false;
        }
    return true;
}

// Drawn at its own size: every pixel is copied as it is.
void show_pixels_as_they_are(SDL_Texture* t) {
    SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
}

}  // namespace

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
        ok = draw_tiles(renderer, w, h, grey, tile_texture, tile);
    }
    SDL_SetRenderTarget(renderer, before);
    SDL_RenderSetClipRect(renderer, clipped ? &clip_before : nullptr);
    SDL_SetRenderDrawColor(renderer, r, g, b, a);
    if (!ok) {
        SDL_DestroyTexture(out);
        return nullptr;
    }
    show_pixels_as_they_are(out);
    return out;
}

bool compat_renderer_is_software(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    return renderer && SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

bool compat_draw_tiles_in_memory(int w, int h, uint8_t grey, const uint8_t* tile_rgba, int tile_w, int tile_h, float tile,
                                 std::vector<uint8_t>& argb) {
    argb.clear();
    if (w <= 0 || h <= 0 || !tile_rgba || tile_w <= 0 || tile_h <= 0) return false;
    // Formats as on the window's renderer: a target texture in ARGB, the tile in RGBA bytes.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return false;
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    SDL_Texture* tile_texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, tile_w, tile_h) : nullptr;
    bool ok = tile_texture && SDL_UpdateTexture(tile_texture, nullptr, tile_rgba, 4 * tile_w) == 0 &&
              SDL_SetTextureBlendMode(tile_texture, SDL_BLENDMODE_BLEND) == 0 &&
              SDL_SetTextureScaleMode(tile_texture, SDL_ScaleModeLinear) == 0 &&
              draw_tiles(renderer, w, h, grey, tile_texture, tile) && SDL_RenderFlush(renderer) == 0;
    if (ok) {
        argb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        const uint8_t* row = static_cast<const uint8_t*>(surface->pixels);
        for (int y = 0; y < h; ++y, row += surface->pitch)
            std::memcpy(argb.data() + static_cast<size_t>(y) * w * 4, row, static_cast<size_t>(w) * 4);
    }
    if (tile_texture) SDL_DestroyTexture(tile_texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return ok;
}

SDL_Texture* compat_create_background_texture(SDL_Renderer* renderer, int w, int h, const uint8_t* argb) {
    if (!renderer || !argb) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t) return nullptr;
    if (SDL_UpdateTexture(t, nullptr, argb, 4 * w) != 0) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    show_pixels_as_they_are(t);
    return t;
}

bool compat_read_render_pixels(CompatRenderer* renderer, int& w, int& h, std::vector<uint8_t>& bgr) {
    w = h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    const int pitch = w * 3;
    bgr.assign(static_cast<size_t>(pitch) * static_cast<size_t>(h), 0);
    return SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_BGR24, bgr.data(), pitch) == 0;
}

bool compat_save_bmp(const uint8_t* bgr, int w, int h, const char* path) {
    // SDL only reads the pixels of a surface it is given for saving.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(bgr), w, h, 24, w * 3,
                                                              SDL_PIXELFORMAT_BGR24);
    if (!surface) return false;
    const bool ok = SDL_SaveBMP(surface, path) == 0;
    SDL_FreeSurface(surface);
    return ok;
}

void compat_backends_init(CompatWindow* window, CompatRenderer* renderer) {
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);
}

void compat_backends_shutdown() {
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
}

void compat_backend_process_event(const CompatEvent& e) { ImGui_ImplSDL2_ProcessEvent(&e); }
void compat_backend_destroy_font_texture() { ImGui_ImplSDLRenderer_DestroyFontsTexture(); }
void compat_backend_create_font_texture() { ImGui_ImplSDLRenderer_CreateFontsTexture(); }
void compat_backend_renderer_new_frame() { ImGui_ImplSDLRenderer_NewFrame(); }
void compat_backend_platform_new_frame() { ImGui_ImplSDL2_NewFrame(); }
void compat_backend_render(ImDrawData* draw_data) { ImGui_ImplSDLRenderer_RenderDrawData(draw_data); }

// The SDL calls the launcher needs, written once against SDL 2.26. Code elsewhere in app/ uses
// these names, so a move to another SDL release touches this file only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/quiet_wait.h"
#include "foundation/log.h"

// Asks the main loop to close, as the window's close button would.
inline void compat_push_quit() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// The window library's own messages go into the launcher log like the launcher's lines.
inline void compat_route_library_log() {
    SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char* message) { log_message(message); },
                             nullptr);
}

// Milliseconds since SDL started.
inline uint64_t compat_ticks_ms() { return SDL_GetTicks64(); }

// The key code a scancode gives with no modifiers held.
inline SDL_Keycode compat_key_from_scancode(SDL_Scancode sc) { return SDL_GetKeyFromScancode(sc); }
inline SDL_Scancode compat_scancode_from_name(const char* name) { return SDL_GetScancodeFromName(name); }

// A number read from a text the way SDL reads it (a leading number, else 0).
inline double compat_atof(const char* text) { return SDL_atof(text); }

// Opens a URL with the system's handler; 0 when it was handed on.
inline int compat_open_url(const char* url) { return SDL_OpenURL(url); }

// A mouse button or a key of the keyboard is held now.
inline bool compat_mouse_or_key_held() {
    if (SDL_GetMouseState(nullptr, nullptr) != 0) return true;
    int n = 0;
    const Uint8* keys = SDL_GetKeyboardState(&n);
    for (int i = 0; keys && i < n; ++i)
        if (keys[i] != 0) return true;
    return false;
}

// The desktop size of the primary display (display 0 in SDL 2); h 0 when it is not known.
inline void compat_desktop_size(int32_t& w, int32_t& h) {
    SDL_DisplayMode mode{};
    w = h = 0;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.h > 0) {
        w = mode.w;
        h = mode.h;
    }
}

// Texts equal but for the case of ASCII letters.
inline bool compat_equal_ignoring_case(const char* a, const char* b) { return SDL_strcasecmp(a, b) == 0; }

// Keys a binding capture treats apart, and the name a key is stored under ("" for none).
constexpr int COMPAT_KEY_ESCAPE = SDL_SCANCODE_ESCAPE;
constexpr int COMPAT_KEY_F9 = SDL_SCANCODE_F9;
constexpr int COMPAT_KEY_F10 = SDL_SCANCODE_F10;
constexpr int COMPAT_KEY_F11 = SDL_SCANCODE_F11;
inline const char* compat_key_name(int scancode) { return SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode)); }
constexpr int COMPAT_PAD_AXIS_TRIGGER_LEFT = SDL_CONTROLLER_AXIS_TRIGGERLEFT;
constexpr int COMPAT_PAD_AXIS_TRIGGER_RIGHT = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;

// Events of the main loop.
inline bool compat_is_quit(const SDL_Event& e) { return e.type == SDL_QUIT; }
inline bool compat_is_close_request(const SDL_Event& e, SDL_Window* window) {
    return e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
           e.window.windowID == SDL_GetWindowID(window);
}
inline bool compat_is_key(const SDL_Event& e) { return e.type == SDL_KEYDOWN || e.type == SDL_KEYUP; }
// A key event that changes whether the key is held (not an auto-repeat).
inline bool compat_key_changes_state(const SDL_Event& e) {
    return (e.type == SDL_KEYDOWN && !e.key.repeat) || e.type == SDL_KEYUP;
}
// The path of a file-drop event ("" for other events). Frees SDL's copy of the dropped text,
// which SDL hands over with every drop event that carries one.
inline std::string compat_take_dropped_path(SDL_Event& e) {
    if (e.type != SDL_DROPFILE && e.type != SDL_DROPTEXT) return std::string();
    if (!e.drop.file) return std::string();
    std::string path = e.type == SDL_DROPFILE ? std::string(e.drop.file) : std::string();
    SDL_free(e.drop.file);
    e.drop.file = nullptr;
    return path;
}
inline bool compat_is_gamepad_added(const SDL_Event& e) { return e.type == SDL_CONTROLLERDEVICEADDED; }
inline bool compat_is_gamepad_removed(const SDL_Event& e) { return e.type == SDL_CONTROLLERDEVICEREMOVED; }

// A synthetic key press or release addressed to the window, as a real key would arrive.
inline void compat_push_key(SDL_Window* window, SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(window);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = compat_key_from_scancode(sc);
    SDL_PushEvent(&e);
}

// Hints set before SDL starts (its controller database reads them as it loads). Gamepad face
// buttons are named by their position, as SDL 3 names them: the south button is "a" on every
// pad. SDL 2 names a Nintendo pad's buttons by their printed labels unless told otherwise,
// which swaps a with b and x with y there, and the button layouts assume positions.
inline void compat_set_start_hints() { SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0"); }

// The window's icon from 8-bit RGBA pixels (bytes R, G, B, A in memory); SDL copies them.
inline bool compat_set_window_icon(SDL_Window* window, int w, int h, void* rgba) {
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(rgba, w, h, 32, 4 * w, SDL_PIXELFORMAT_ABGR8888);
    if (!icon) return false;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
    return true;
}

// The initialisation flags of video, gamepads and events.
constexpr uint32_t COMPAT_INIT_FLAGS = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;

// Gamepads: SDL 2 calls them game controllers.
using CompatGamepad = SDL_GameController;
inline CompatGamepad* compat_open_gamepad(int device_index) { return SDL_GameControllerOpen(device_index); }
inline void compat_close_gamepad(CompatGamepad* pad) { SDL_GameControllerClose(pad); }
inline SDL_JoystickID compat_gamepad_id(CompatGamepad* pad) {
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
}

// Vertical sync of a renderer (interval 1 = every refresh).
inline bool compat_set_vsync(SDL_Renderer* r, int interval) { return SDL_RenderSetVSync(r, interval) == 0; }
inline std::string compat_renderer_name(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) != 0 || !info.name) return "?";
    return info.name;
}

// A texture of w × h pixels for drawing into: filled with the grey level, then the tile texture
// drawn over it at tile × tile pixels from the top-left corner across the whole texture, with
// the same triangles a textured quad of the interface library gives. Null when the renderer
// cannot draw into a texture.
SDL_Texture* compat_make_tiled_texture(SDL_Renderer* renderer, int w, int h, uint8_t grey, SDL_Texture* tile_texture,
                                       float tile);
// The renderer draws with SDL's own software rasteriser.
bool compat_renderer_is_software(SDL_Renderer* renderer);
// The picture compat_make_tiled_texture draws on a software renderer, made in memory by a
// software renderer of its own from the tile's RGBA bytes (tile_w × tile_h pixels) into w × h
// ARGB pixels (bytes B, G, R, A in memory): the same rasteriser gives the same bytes, and it
// needs no window, so any thread may make it once the platform layer and the interface
// library's back-ends are up. False, with no pixels, when it cannot.
bool compat_draw_tiles_in_memory(int w, int h, uint8_t grey, const uint8_t* tile_rgba, int tile_w, int tile_h, float tile,
                                 std::vector<uint8_t>& argb);
// A static texture of those pixels, drawn as they are (no blending, no smoothing); null when
// it cannot be made.
SDL_Texture* compat_create_background_texture(SDL_Renderer* renderer, int w, int h, const uint8_t* argb);

// The window's native handle, for dialogs that belong to it (the folder chooser) and the
// system's own window calls: the X11 window id, on Windows the HWND; 0 on other window systems
// or without a window.
uint64_t compat_native_window(SDL_Window* window);
// The dark title bar with the launcher's caption colour, where the system draws the title bar.
void set_dark_title_bar(SDL_Window* window);
// Marks the window as the one a second start raises.
void mark_main_window(SDL_Window* window);

// SDL 2 has no display content scale. On Windows the display's DPI stands in for it (the program
// is per-monitor DPI aware, so the system does not stretch its window): 96 DPI is scale 1. On
// Linux the scale comes from the environment alone.
inline float compat_display_content_scale(SDL_Window* window) {
#ifdef _WIN32
    const int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    float dpi = 0.0f;
    if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &dpi, nullptr) == 0 && dpi > 0.0f) return dpi / 96.0f;
#else
    (void)window;
#endif
    return 1.0f;
}

// SDL 2 has no event for a change of the display's content scale either. On Windows the system
// tells a per-monitor aware window its new DPI (WM_DPICHANGED) when it moves to a display of
// another DPI or the display's DPI is changed; compat_watch_display_scale turns that into an
// event of the launcher's own that carries the DPI. Elsewhere a move to another display
// (SDL_WINDOWEVENT_DISPLAY_CHANGED) is the only sign, and the scale is asked of the new display.
void compat_watch_display_scale(SDL_Window* window);
// The event tells of a display-scale change of that window (see above).
bool compat_is_display_scale_event(const SDL_Event& e, SDL_Window* window);
// After such an event: the content scale of the window's display (the event's DPI ÷ 96 on
// Windows, compat_display_content_scale elsewhere).
float compat_display_scale_after(const SDL_Event& e, SDL_Window* window);

// Input names as the game settings store them: pad buttons and axes by the platform's own names.
inline const char* compat_pad_button_name(int button) {
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return nullptr;
    return SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
}
inline const char* compat_pad_axis_name(int axis) {
    if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return nullptr;
    return SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
}

// The events a binding capture looks at, taken out of the platform's event record.
struct CaptureEvent {
    enum Kind { other, key_down, key_up, text, mouse_down, pad_axis, pad_button } kind = other;
    int code = 0;        // scancode, mouse button number (1 left ... 5), pad axis or pad button
    int value = 0;       // axis value
    bool repeat = false; // key auto-repeat
};
inline CaptureEvent compat_capture_event(const SDL_Event& e) {
    CaptureEvent c;
    switch (e.type) {
        case SDL_KEYDOWN:
            c.kind = CaptureEvent::key_down;
            c.code = e.key.keysym.scancode;
            c.repeat = e.key.repeat != 0;
            break;
        case SDL_KEYUP: c.kind = CaptureEvent::key_up; break;
        case SDL_TEXTINPUT: c.kind = CaptureEvent::text; break;
        case SDL_MOUSEBUTTONDOWN:
            c.kind = CaptureEvent::mouse_down;
            c.code = e.button.button;
            break;
        case SDL_CONTROLLERAXISMOTION:
            c.kind = CaptureEvent::pad_axis;
            c.code = e.caxis.axis;
            c.value = e.caxis.value;
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            c.kind = CaptureEvent::pad_button;
            c.code = e.cbutton.button;
            break;
        default: break;
    }
    return c;
}

// Gamepad sticks and gyro, for the live view of the sticks page.
constexpr int COMPAT_PAD_AXIS_LEFTX = SDL_CONTROLLER_AXIS_LEFTX;  // then left y, right x, right y
inline float compat_pad_axis_unit(CompatGamepad* pad, int axis) {
    return static_cast<float>(SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis))) / 32767.0f;
}
// Three gyro rates in radians per second; the sensor is switched on first when it is off.
// False when the pad has no gyro or the read fails.
inline bool compat_read_pad_gyro(CompatGamepad* pad, float out[3]) {
    if (!SDL_GameControllerHasSensor(pad, SDL_SENSOR_GYRO)) return false;
    if (!SDL_GameControllerIsSensorEnabled(pad, SDL_SENSOR_GYRO))
        SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_GYRO, SDL_TRUE);
    return SDL_GameControllerGetSensorData(pad, SDL_SENSOR_GYRO, out, 3) == 0;
}

// An event after which the window's contents must be drawn again, whatever the frame holds:
// the window was exposed, resized, restored or shown, or the renderer lost its render targets
// or its device (a lost device on Windows), which leaves the window's last picture stale.
inline bool compat_is_repaint_event(const SDL_Event& e) {
    if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) return true;
    if (e.type != SDL_WINDOWEVENT) return false;
    switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: return true;
        default: return false;
    }
}

// An event type of the launcher's own (0 when none is left); pushing one is safe from any thread.
inline uint32_t compat_register_user_event() {
    uint32_t type = SDL_RegisterEvents(1);
    return type == static_cast<uint32_t>(-1) ? 0 : type;
}
// Ends a quiet wait (below) that is under way or begins later; any thread.
void compat_wake_event_wait();
inline void compat_push_user_event(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
    compat_wake_event_wait();  // after the push: the woken wait finds the event queued
}

// ---------------------------------------------------------------------------------------------
// The window, the renderer, the events and the interface library's SDL back-ends under the
// launcher's own names, so that no other file spells the SDL 2 ones.

// Handles and records of the window library. The launcher never looks inside them except
// through the functions below.
using CompatWindow = SDL_Window;
using CompatRenderer = SDL_Renderer;
using CompatTexture = SDL_Texture;
using CompatEvent = SDL_Event;
using CompatScancode = SDL_Scancode;
using CompatPadId = SDL_JoystickID;

// The names of the start-up steps as a start failure reports them.
constexpr const char* COMPAT_INIT_STEP = "SDL_Init";
constexpr const char* COMPAT_WINDOW_STEP = "SDL_CreateWindow";
constexpr const char* COMPAT_RENDERER_STEP = "SDL_CreateRenderer";

// Start and end of the window library (video, gamepads and events).
inline void compat_set_app_name(const char* name) { SDL_SetHint(SDL_HINT_APP_NAME, name); }
inline bool compat_init() { return SDL_Init(COMPAT_INIT_FLAGS) == 0; }
// Also gives the quit signals back to the library's own handlers (see EventWaiter::attach).
void compat_quit();
// Called by the interface thread right after compat_init. When the display goes away, libX11
// ends the program from whichever thread noticed it; from here on only the interface thread
// does, and the program is marked as ending first (foundation/wake.h), so no other thread
// reaches the dead display or waits on one that did.
void compat_watch_display_loss();
// The library's text of its last failure.
inline const char* compat_error_text() { return SDL_GetError(); }
// A modal error box with no parent window.
inline void compat_show_error_box(const char* title, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}
// The current video driver's name, or null.
inline const char* compat_video_driver() { return SDL_GetCurrentVideoDriver(); }

// The window: created hidden (not resizable, with a border) wherever the system puts it.
inline CompatWindow* compat_create_hidden_window(const char* title, int w, int h) {
    return SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, SDL_WINDOW_HIDDEN);
}
inline void compat_destroy_window(CompatWindow* window) { SDL_DestroyWindow(window); }
inline void compat_set_window_size(CompatWindow* window, int w, int h) { SDL_SetWindowSize(window, w, h); }
inline void compat_center_window(CompatWindow* window) {
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}
inline void compat_show_window(CompatWindow* window) { SDL_ShowWindow(window); }
inline void compat_raise_window(CompatWindow* window) { SDL_RaiseWindow(window); }
inline void compat_restore_window(CompatWindow* window) { SDL_RestoreWindow(window); }
inline bool compat_window_minimized(CompatWindow* window) {
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
}

// The window's renderer with the platform's default driver.
inline CompatRenderer* compat_create_renderer(CompatWindow* window) { return SDL_CreateRenderer(window, -1, 0); }
inline void compat_destroy_renderer(CompatRenderer* renderer) { SDL_DestroyRenderer(renderer); }
// Clears the whole output to an opaque grey level.
inline void compat_clear(CompatRenderer* renderer, uint8_t grey) {
    SDL_SetRenderDrawColor(renderer, grey, grey, grey, 255);
    SDL_RenderClear(renderer);
}
inline void compat_present(CompatRenderer* renderer) { SDL_RenderPresent(renderer); }
// The whole output as 24-bit pixels, bytes B, G, R, rows top to bottom with no padding; false
// when it cannot be read. Without alpha: a picture of the window needs none, and some drivers
// leave it undefined.
bool compat_read_render_pixels(CompatRenderer* renderer, int& w, int& h, std::vector<uint8_t>& bgr);
// Saves pixels in that layout as a 24-bit BMP file; false when nothing was written.
bool compat_save_bmp(const uint8_t* bgr, int w, int h, const char* path);

// A texture of w × h pixels from 8-bit RGBA pixels (bytes R, G, B, A in memory), blended and
// smoothly scaled when drawn; null when it cannot be made.
inline CompatTexture* compat_create_rgba_texture(CompatRenderer* renderer, int w, int h, const void* rgba) {
    if (!renderer) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!t) return nullptr;
    SDL_UpdateTexture(t, nullptr, rgba, 4 * w);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    return t;
}
inline void compat_destroy_texture(CompatTexture* texture) { SDL_DestroyTexture(texture); }

// Events: the next one without waiting, or waiting at most timeout_ms; false when none came.
inline bool compat_poll_event(CompatEvent& e) { return SDL_PollEvent(&e) != 0; }
// The loop's event wait, at most timeout_ms: true with an event. On an X11 display an idle wait
// may be a quiet one (app/quiet_wait.h): it sleeps on the display connection and on the wake-up
// that compat_push_user_event gives, and pumps the library only when one of them stirs.
// Elsewhere, and until a window is attached, every wait is the library's own.
class EventWaiter {
public:
    // Takes the window's display connection for quiet waits; false on any other window system.
    // SIGINT and SIGTERM, which the library turns into a quit only when it pumps, then also end
    // a quiet wait, whichever thread they land on and whenever they come.
    bool attach(CompatWindow* window);
    bool wait(CompatEvent& e, int timeout_ms);
    // Whether the last wait was a quiet one.
    bool last_was_quiet() const { return last_quiet_; }

private:
    bool quiet_wait(CompatEvent& e, int timeout_ms, bool& stirred);

    QuietWaitRule rule_;
    void* display_ = nullptr;
    int display_fd_ = -1;
    int (*pending_)(void*) = nullptr;  // libX11's XPending: flushes, reads what came, counts it
    bool last_quiet_ = false;
};
// The launcher's own waiter, attached to its window.
void compat_attach_event_wait(CompatWindow* window);
bool compat_wait_event(CompatEvent& e, int timeout_ms);
// One refresh of the display that shows the window, in whole milliseconds (at least 1); a
// display that reports no rate counts as 60 Hz.
inline int compat_refresh_interval_ms(CompatWindow* window) {
    SDL_DisplayMode mode{};
    int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
    int hz = 60;
    if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
    int ms = 1000 / hz;
    return ms < 1 ? 1 : ms;
}
// A file or text dropped on the window (compat_take_dropped_path takes its path).
inline bool compat_is_drop(const CompatEvent& e) { return e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT; }
// A pad connected: the device index to open it by; a pad disconnected: the id of the open pad.
inline int compat_added_gamepad_index(const CompatEvent& e) { return e.cdevice.which; }
inline CompatPadId compat_removed_gamepad_id(const CompatEvent& e) { return e.cdevice.which; }
// A mouse button pressed or released: true, with the button as the interface library numbers
// it (left 0, right 1, middle 2, -1 for the others) and whether it went down.
inline bool compat_mouse_button_change(const CompatEvent& e, int& index, bool& down) {
    if (e.type != SDL_MOUSEBUTTONDOWN && e.type != SDL_MOUSEBUTTONUP) return false;
    down = e.type == SDL_MOUSEBUTTONDOWN;
    switch (e.button.button) {
        case SDL_BUTTON_LEFT: index = 0; break;
        case SDL_BUTTON_RIGHT: index = 1; break;
        case SDL_BUTTON_MIDDLE: index = 2; break;
        default: index = -1; break;
    }
    return true;
}
// Of a key event (compat_is_key): pressed or released, and whether it is Return or keypad Enter.
inline bool compat_is_key_down(const CompatEvent& e) { return e.type == SDL_KEYDOWN; }
inline bool compat_is_return_key(const CompatEvent& e) { return e.key.keysym.sym == SDLK_RETURN; }
inline bool compat_is_keypad_enter_key(const CompatEvent& e) { return e.key.keysym.sym == SDLK_KP_ENTER; }
// The mouse buttons held now, by the interface library's numbers: bit 0 left, 1 right, 2 middle.
inline uint32_t compat_mouse_held_bits() {
    const uint32_t held = SDL_GetMouseState(nullptr, nullptr);
    return ((held & SDL_BUTTON(SDL_BUTTON_LEFT)) ? 1u : 0u) | ((held & SDL_BUTTON(SDL_BUTTON_RIGHT)) ? 2u : 0u) |
           ((held & SDL_BUTTON(SDL_BUTTON_MIDDLE)) ? 4u : 0u);
}

// Gamepad buttons and axes the interface reads itself, by their positional names.
constexpr int COMPAT_PAD_BUTTON_COUNT = SDL_CONTROLLER_BUTTON_MAX;
constexpr int COMPAT_PAD_BUTTON_A = SDL_CONTROLLER_BUTTON_A;
constexpr int COMPAT_PAD_BUTTON_B = SDL_CONTROLLER_BUTTON_B;
constexpr int COMPAT_PAD_BUTTON_X = SDL_CONTROLLER_BUTTON_X;
constexpr int COMPAT_PAD_BUTTON_Y = SDL_CONTROLLER_BUTTON_Y;
constexpr int COMPAT_PAD_BUTTON_LEFT_SHOULDER = SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
constexpr int COMPAT_PAD_BUTTON_RIGHT_SHOULDER = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
constexpr int COMPAT_PAD_BUTTON_DPAD_UP = SDL_CONTROLLER_BUTTON_DPAD_UP;
constexpr int COMPAT_PAD_BUTTON_DPAD_DOWN = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
constexpr int COMPAT_PAD_BUTTON_DPAD_LEFT = SDL_CONTROLLER_BUTTON_DPAD_LEFT;
constexpr int COMPAT_PAD_BUTTON_DPAD_RIGHT = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
constexpr int COMPAT_PAD_AXIS_LEFTY = SDL_CONTROLLER_AXIS_LEFTY;
constexpr int COMPAT_PAD_AXIS_RIGHTY = SDL_CONTROLLER_AXIS_RIGHTY;
inline bool compat_pad_button_held(CompatGamepad* pad, int button) {
    return SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(button)) != 0;
}
// The raw axis value: −32768 to 32767 for a stick, 0 to 32767 for a trigger.
inline int compat_pad_axis_value(CompatGamepad* pad, int axis) {
    return SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis));
}
// The maker's family of a pad, as far as its button names go.
enum class CompatPadMaker { other, xbox, nintendo };
inline CompatPadMaker compat_pad_maker(CompatGamepad* pad) {
    switch (SDL_GameControllerGetType(pad)) {
        case SDL_CONTROLLER_TYPE_XBOX360:
        case SDL_CONTROLLER_TYPE_XBOXONE: return CompatPadMaker::xbox;
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
        case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return CompatPadMaker::nintendo;
        default: return CompatPadMaker::other;
    }
}

// The interface library's SDL back-ends: its platform back-end for the window and its
// SDL_Renderer back-end. Their names follow both libraries' releases, so they are bound here
// and nowhere else. Init starts the platform back-end, then the renderer back-end; shutdown
// ends them the other way round.
struct ImDrawData;
void compat_backends_init(CompatWindow* window, CompatRenderer* renderer);
void compat_backends_shutdown();
// Hands one event to the platform back-end.
void compat_backend_process_event(const CompatEvent& e);
// The renderer back-end's new frame, and the platform back-end's (display size, mouse, cursor).
void compat_backend_renderer_new_frame();
void compat_backend_platform_new_frame();
// Draws the interface's draw data with the renderer back-end.
void compat_backend_render(ImDrawData* draw_data);
// The renderer back-end's font texture: destroyed before the font atlas is built anew, made
// again (from the new atlas) after.
void compat_backend_destroy_font_texture();
void compat_backend_create_font_texture();

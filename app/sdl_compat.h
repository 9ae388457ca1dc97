// The SDL calls the launcher needs, written once against SDL 2.26. Code elsewhere in app/ uses
// these names, so a move to another SDL release touches this file only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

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

// The X11 id of the window, for dialogs of other programs that belong to it (the folder
// chooser); 0 on other window systems or without a window.
uint64_t compat_x11_window_id(SDL_Window* window);

// SDL 2 has no display content scale: the scale comes from the environment alone.
inline float compat_display_content_scale(SDL_Window*) { return 1.0f; }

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

// A window event after which the window's contents must be drawn again, whatever the frame
// holds: the window was exposed, resized, restored or shown.
inline bool compat_is_repaint_event(const SDL_Event& e) {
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
inline void compat_push_user_event(uint32_t type) {
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
}

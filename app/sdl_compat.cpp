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

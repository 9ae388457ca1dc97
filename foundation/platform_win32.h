// The parts of the platform layer that only Windows has: the command-line quoting the child's C
// runtime undoes, and the window the single instance raises. Windows builds only.
#pragma once

#ifdef _WIN32
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/platform.h"

// The title of the launcher's window. A second start does not look for it by this title (other
// programs' windows may carry it too) but by the mark that plat_mark_main_window sets.
extern const char* const plat_window_title;  // "Varnhollow"
// The window property that marks the launcher's own window.
extern const wchar_t* const plat_main_window_property;  // L"VarnhollowLauncher.MainWindow"
// The named mutex of the single instance, in the session's own namespace.
extern const wchar_t* const plat_instance_mutex_name;  // L"Local\\VarnhollowLauncher"

// One argument written so that the child's C runtime splits it back unchanged: as it is when it
// is not empty and holds no space, tab or double quote; otherwise in double quotes, with the
// backslashes before a quote and at the end doubled and the quote escaped.
std::wstring quote_argument(const std::wstring& arg);
// Every argument converted to UTF-16, quoted, joined with single spaces.
std::wstring build_command_line(const std::vector<std::string>& args);
// The same with the program's path always in double quotes, as the game and the launcher's own
// restart are started: their command line reads alike whether or not the path holds a space.
std::wstring program_command_line(const std::vector<std::string>& args);

// plat_set_window_icons with the icon resource of the given module (an HMODULE; the program's
// own in the launcher, a program file loaded as data in a test) for the window (an HWND).
bool set_window_icons_from_module(void* window, void* module, int* small_px = nullptr, int* big_px = nullptr);
// The side in pixels of an icon's picture (an HICON); 0 for none.
int icon_side(void* icon);

// The desktop window manager's attribute call of plat_set_dark_title_bar (DwmSetWindowAttribute
// with an HWND); Wine keeps no attribute a test could read back, so a test records the calls here.
using DwmAttributeCall = long (*)(void* window, unsigned long attribute, const void* value, unsigned long size);
extern DwmAttributeCall plat_dwm_set_attribute;

// The language of the first entry of a list of preferred languages as GetUserPreferredUILanguages
// gives it (names like "ru-RU", each ended by a NUL): "ru", in lower case; "" for an empty list.
std::string first_preferred_language(const std::wstring& names);
// The logical processors: the active count across every processor group, or where that reads 0
// the count the system information lists; at least 1.
int processor_count(unsigned long active, unsigned long listed);

// Calls on_change with the window's new DPI whenever the system tells the window of one
// (WM_DPICHANGED: the program is per-monitor DPI aware, so a move to a display of another DPI or
// a new DPI of its display sends it), then lets the window's own procedure handle the message as
// before. On the thread that owns the window. One window per process; false when the window
// procedure cannot be wrapped (or one already is).
bool plat_watch_window_dpi(uint64_t native_window, void (*on_change)(int dpi));

#endif

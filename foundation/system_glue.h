// The few things the launcher asks of the desktop directly: the single instance, the title bar,
// the system language and processor count, showing a file, restarting itself, starting the game.
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;

// False when another instance runs (it was asked to restore and raise its window "title").
bool claim_single_instance(const char* title);
// Logs why the claim found no safe lock, when it did not (the log opens after the claim).
void log_single_instance_problem();
void set_dark_title_bar(SDL_Window* window);
int32_t system_language();  // 1 Russian when the first preferred locale is Russian, else 0
int32_t cpu_count();        // at least 1
void show_in_folder(const std::string& path);
// Starts the launcher's own executable anew after giving up the single instance.
bool relaunch_launcher();
// folder/"Varnhollow.exe" when that is a regular file, else "".
std::string game_exe_path(const std::string& folder);
// Starts the game of that folder detached, with the folder as its working folder.
bool start_game(const std::string& folder);

/*
 * Connects the launcher's desktop requests to the platform layer. Most calls are passed straight
 * on, the title bar is left to the desktop, and the language is read from SDL's preferred locales.
 * relaunch_launcher gives up the single instance before it starts the executable again, so the new
 * process can claim it.
 */
#include "foundation/system_glue.h"

#include <SDL.h>

#include <cerrno>

#include "foundation/i18n.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/platform.h"

bool claim_single_instance(const char*) {
    // The running instance raises its own window when it receives the request.
    return plat_claim_single_instance();
}

void log_single_instance_problem() {
    std::string problem = plat_single_instance_problem();
    if (!problem.empty()) log_line("single instance: no safe lock (%s); running without one", problem.c_str());
}

void set_dark_title_bar(SDL_Window*) {
    // The desktop's theme decides the title bar on Linux.
}

// Only the first preferred locale counts: 1 when is_russian_code accepts its language, otherwise
// 0. No locale list also gives 0, and the list is freed with SDL_free.
int32_t system_language() {
    SDL_Locale* locales = SDL_GetPreferredLocales();
    if (!locales) return 0;
    int32_t lang = is_russian_code(locales[0].language) ? 1 : 0;
    SDL_free(locales);
    return lang;
}

int32_t cpu_count() { return plat_cpu_count(); }

void show_in_folder(const std::string& path) { plat_show_in_folder(path); }

bool relaunch_launcher() {
    std::string exe = plat_executable_path();
    if (exe.empty()) return false;
    // Released before the start, so the new process's own claim does not find this one still
    // holding the instance and step aside for it.
    plat_release_single_instance();
    std::string err;
    return plat_start_detached({exe}, "", err);
}

std::string game_exe_path(const std::string& folder) {
    std::string exe = join_path(folder, "Varnhollow.exe");
    return is_file(exe) ? exe : std::string();
}

bool start_game(const std::string& folder) {
    std::string exe = game_exe_path(folder);
    log_line("play: %s", exe.empty() ? "no game in the folder" : exe.c_str());
    if (exe.empty()) return false;
    std::string err;
    if (!plat_start_detached({exe}, folder, err)) {
        log_line("play: CreateProcess failed (%lu)", static_cast<unsigned long>(errno));
        return false;
    }
    return true;
}

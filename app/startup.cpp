#include "app/startup.h"


#include "app/style.h"
#include "foundation/child_process.h"
#include "foundation/i18n.h"
#include "foundation/launcher_settings.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "prepare/builder_runs.h"
#include "prepare/game_folder.h"
#include "prepare/play_chain.h"
#include "app/screen.h"
#include "prepare/update_check.h"
#include "prepare/update_client.h"
#include "prepare/update_install.h"
#include "app/program.h"

CompatWindow* main_window = nullptr;
bool python_found = true;
std::vector<std::string> launcher_files_missing;

namespace {

// A folder setting that no path can be would name another file to the system (install=x\0/sub
// names the file x): such a value is malformed, logged and ignored, as other malformed values are.
std::string folder_setting(const char* key) {
    const std::string value = get_launcher_setting(key);
    if (is_path_text(value)) return value;
    log_line("launcher settings: %s=%s holds a character that no path can hold; it is ignored", key,
             one_line(value).c_str());
    return "";
}

void choose_first_screen() {
    if (!python_found) {
        screen = is_game_installed(program().context) ? Screen::ready : Screen::missing;
        return;
    }
    bool romfs = is_romfs_present(program().context);
    if (is_game_installed(program().context) && (!program().context.dump_dir.empty() || romfs) &&
        !is_package_outdated(program().context)) {
        screen = Screen::ready;
        return;
    }
    screen = Screen::choice;
    program().preparation.settle_dump_state();
}

}  // namespace

Language language_of_setting(const std::string& value) {
    return is_russian_code(value.c_str()) ? Language::russian : Language::english;
}

Platform platform_from_setup(const JsonValue& setup) {
    const JsonValue& list = json_get(setup, "platforms");
    bool windows = false, linux = false;
    for (const JsonValue& item : list.items) {
        Platform named = Platform::both;  // a list names single systems; "both" counts for neither
        if (!parse_platform(json_to_text(item, ""), named)) continue;
        if (named == Platform::windows) windows = true;
        if (named == Platform::linux) linux = true;
    }
    return platform_of_systems(windows, linux);
}

void init_launcher(CompatWindow* window) {
    main_window = window;
    launcher_settings = load_launcher_settings();

    std::string lang = get_launcher_setting("lang");
    ui_lang = lang.empty() ? system_language() : language_of_setting(lang);

    program().context.dump_dir = folder_setting("dump");

    std::string root_env = plat_env("VRNHW_ROOT");
    // Absolute from here on: the tools run in their own folders and get paths under the root.
    program().context.root_dir = launcher_root_dir(root_env);

    std::string install = folder_setting("install");
    if (install.empty()) install = root_env.empty() ? default_install_dir() : program().context.root_dir;
    program().context.set_install_dir(install);

    if (!parse_platform(get_launcher_setting("platform"), program().context.platform))
        program().context.platform = platform_from_setup(read_setup_json(program().context));

    cleanup_old_update(program().context.tools_dir);
    program().update_client.load_cached_update();  // checked as a fresh offer would be: the file may have been edited
    // An installation that never ended is offered again before anything else: the version file
    // may already name the new version, so no check would offer it.
    const bool unfinished = program().update_client.offer_unfinished_install();

    std::string python = find_python(program().context.tools_dir);
    if (!unfinished && get_launcher_setting("updates") != "off" && !program().context.port_version.empty() &&
        !python.empty())
        program().update_client.start_update_check(program().context.port_version);

    apply_launcher_style();
    python_found = !python.empty();
    launcher_files_missing = missing_launcher_files(program().context);
    if (!launcher_files_missing.empty()) {
        std::string list;
        for (const std::string& path : launcher_files_missing) list += (list.empty() ? "" : ", ") + path;
        log_line("the launcher's files are missing: %s not found%s", list.c_str(),
                 python_found ? "" : " (and VRNHW_PYTHON is not set)");
    }
    choose_first_screen();
    if (unfinished) screen = Screen::update;
}

void start_play_mode() {
    std::string base = default_install_dir();
    if (is_file(join_path(base, "varnhollow.cfg"))) program().context.set_install_dir(base);
    if (!is_game_installed(program().context) || is_package_outdated(program().context)) return;
    screen = Screen::ready;
    program().play_chain.start_play_mode();
}

#include "prepare/mods_runs.h"

#include "foundation/child_process.h"
#include "foundation/game_settings.h"
#include "foundation/paths.h"

ToolRun mods_list_run;
bool mods_list_failed = false;
bool mods_list_rerun = false;

std::string mods_dir_path() {
    std::string value = get_game_setting("mods_dir");
    if (value.empty()) return join_path(install_dir, "mods");
    // A path from the root or with a drive letter stands as it is.
    if (value.size() >= 2 && (value[0] == '/' || value[1] == ':')) return value;
    return join_path(install_dir, value);
}

void start_mods_list() {
    if (mods_list_run.live()) {
        mods_list_rerun = true;
        return;
    }
    std::string python = find_python(install_dir);
    if (python.empty()) {
        mods_list_failed = true;
        return;
    }
    // The tool itself is not looked for: a missing one fails the run, which reports it.
    mods_list_run.start({python, join_path(install_dir, "tools/mods_code.py"), "list"}, install_dir,
                        join_path(install_dir, "varnhollow-mods.log"));
}

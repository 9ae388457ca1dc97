// Folders of the launcher and the path helpers. Paths are UTF-8 and joined with "/".
#pragma once

#include <string>

extern std::string root_dir;     // the launcher root: base folder or "VRNHW_ROOT"
extern std::string install_dir;  // where the game is built and run (set only by set_install_dir)
extern std::string tools_dir;    // install_dir when it holds tools/setup.py, else root_dir
extern std::string dump_dir;     // the user's extracted game copy

std::string base_dir();
std::string settings_dir();
std::string default_install_dir();
std::string join_path(const std::string& a, const std::string& b);
// The folder as an absolute path: a relative one is taken against the working folder now. The
// tools run in folders of their own, where a relative path would name another place. "" stays "".
std::string absolute_folder(const std::string& path);
bool is_file(const std::string& path);
bool is_dir(const std::string& path);
std::string nearest_existing_dir(const std::string& path);
double free_space_gb(const std::string& path);
std::string drive_of(const std::string& path);

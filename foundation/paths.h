// Folders of the launcher and the path helpers. Paths are UTF-8 and joined with "/". The
// install's own folders are facts of its context (foundation/install_context.h).
#pragma once

#include <string>

std::string base_dir();
std::string settings_dir();
std::string default_install_dir();
std::string join_path(const std::string& a, const std::string& b);
// The folder as an absolute path: a relative one is taken against the working folder now. The
// tools run in folders of their own, where a relative path would name another place. "" stays "".
std::string absolute_folder(const std::string& path);
// The launcher root: the folder that "VRNHW_ROOT" names (root_env) when that is not empty, else
// the base folder; on Windows every "/" in it then becomes "\". Absolute, as absolute_folder makes it.
std::string launcher_root_dir(const std::string& root_env);
// False for a text that no path can be: one with a NUL byte (the system would read the path only
// up to it, and so be handed another file), on Windows also one with a control character or one of
// < > " | * ? (a "?" only in a leading \\?\ is taken). Settings and other outside texts that
// should name a path are checked with it.
bool is_path_text(const std::string& text);
bool is_file(const std::string& path);
bool is_dir(const std::string& path);
std::string nearest_existing_dir(const std::string& path);
double free_space_gb(const std::string& path);
std::string drive_of(const std::string& path);

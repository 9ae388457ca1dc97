#include "foundation/install_context.h"

#include "foundation/paths.h"
#include "foundation/version_file.h"

void InstallContext::set_install_dir(const std::string& path) {
    // Once absolute here, the folder names the same place in every tool run, whatever folder the
    // tool runs in.
    install_dir = absolute_folder(path);
    tools_dir = is_file(join_path(install_dir, "tools/setup.py")) ? install_dir : root_dir;
    port_version = read_version(tools_dir);
    version_text = read_version_text(tools_dir);
}

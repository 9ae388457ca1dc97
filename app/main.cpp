// Entry point of the launcher.
#include "foundation/log.h"

int main(int, char**) {
    log_line("Varnhollow Launcher");
    return 0;
}

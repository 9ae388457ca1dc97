// Builds without an icon library (Windows): every icon size a scale can ask for is drawn at build
// time, so a size missing from that table is a fault of the build, said once in the log.
#include "app/svg_draw.h"

#include "foundation/log.h"

bool draw_svg(const unsigned char*, size_t, int n, std::vector<unsigned char>&) {
    static bool said = false;
    if (!said) log_line("icons: no icon drawn at %d pixels at build time, and no icon library here", n);
    said = true;
    return false;
}

// Build step: draws the icons at the pixel sizes of the common interface scales with the
// launcher's own drawing code and writes them as a source file of the program, so that a start
// at one of those scales never loads the icon library. With --every-scale it draws every size
// a scale from 0.5 to 4 can ask for: the Windows program has no icon library to fall back on.
//   bake_icons [--every-scale] OUTPUT.cpp
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "app/assets.h"

int main(int argc, char** argv) {
    const bool every_scale = argc == 3 && std::string(argv[1]) == "--every-scale";
    if (argc != 2 && !every_scale) {
        std::fprintf(stderr, "usage: bake_icons [--every-scale] OUTPUT.cpp\n");
        return 2;
    }
    const char* output = argv[argc - 1];
    struct Icon {
        const char* asset;
        float logical;
    };
    const Icon icons[] = {{"l_ic_check.svg", 16},   {"l_ic_error.svg", 16}, {"l_ic_warn.svg", 16},
                          {"l_ic_chevron.svg", 16}, {"l_ic_folder.svg", 24}};
    // The desktop's usual scales and the handheld's 1.6.
    const float common_scales[] = {1.0f, 1.25f, 1.5f, 1.6f, 2.0f};
    std::string out = "// Made by bake_icons at build time.\n#include \"app/assets.h\"\n\nnamespace {\n";
    std::string rows;
    int count = 0;
    for (const Icon& icon : icons) {
        std::vector<int> done;
        // Every pixel size between those of the smallest and the largest scale is one some
        // scale in between gives.
        std::vector<float> scales(std::begin(common_scales), std::end(common_scales));
        if (every_scale) {
            scales.clear();
            for (int n = icon_pixel_size(icon.logical, 0.5f); n <= icon_pixel_size(icon.logical, 4.0f); ++n)
                scales.push_back(static_cast<float>(n) / icon.logical);
        }
        for (float scale : scales) {
            const int n = icon_pixel_size(icon.logical, scale);
            bool seen = false;
            for (int d : done) seen = seen || d == n;
            if (seen) continue;
            done.push_back(n);
            TexturePixels p = rasterise_svg(icon.asset, icon.logical, scale);
            if (p.width != n || p.rgba.empty()) {
                std::fprintf(stderr, "bake_icons: %s at %d pixels cannot be drawn\n", icon.asset, n);
                return 1;
            }
            out += "const unsigned char icon" + std::to_string(count) + "[] = {";
            for (size_t i = 0; i < p.rgba.size(); ++i) {
                if (i % 32 == 0) out += "\n";
                out += std::to_string(p.rgba[i]) + ",";
            }
            out += "\n};\n";
            rows += "    {\"" + std::string(icon.asset) + "\", " + std::to_string(n) + ", icon" +
                    std::to_string(count) + "},\n";
            ++count;
        }
    }
    out += "const BakedIcon table[] = {\n" + rows + "    {nullptr, 0, nullptr},\n};\n" +
           "const bool handed_over = (use_baked_icons(table), true);\n}  // namespace\n";
    FILE* f = std::fopen(output, "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "bake_icons: cannot write %s\n", output);
        return 1;
    }
    return 0;
}

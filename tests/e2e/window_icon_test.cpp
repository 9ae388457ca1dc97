// The launcher's window carries the application icon: read back from the X server (the
// _NET_WM_ICON property, through xprop) and compared with the icon picture under assets/.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "launcher_copy.h"
#include "test_util.h"

namespace {

namespace lc = launcher_copy;

using test_util::command_output;

// The numbers of the window's _NET_WM_ICON (width, height, then ARGB pixels); empty when the
// window has none.
std::vector<uint32_t> window_icon(const std::string& window) {
    std::string text = command_output("xprop -display '" + lc::display() + "' -id " + window +
                                      " -notype -f _NET_WM_ICON 32c ' = $0+\\n' _NET_WM_ICON 2>/dev/null");
    std::vector<uint32_t> values;
    size_t eq = text.find(" = ");
    if (eq == std::string::npos) return values;
    std::stringstream ss(text.substr(eq + 3));
    std::string item;
    while (std::getline(ss, item, ',')) values.push_back(static_cast<uint32_t>(std::stoul(item)));
    return values;
}

TEST(WindowIcon, TheXServerHoldsTheApplicationIcon) {
    ASSERT_FALSE(command_output("command -v xprop").empty()) << "xprop (x11-utils) is missing";
    lc::LauncherDir d;
    // The launcher runs until the icon has been read, and is closed then.
    pid_t pid = lc::start(d.exe, {},
                          {"VRNHW_LAUNCHER_SHOT=", "VRNHW_LAUNCHER_SHOT_SECS=",
                           "VRNHW_LAUNCHER_SHOT_KEYS=", "DISPLAY=" + lc::display(), "XDG_RUNTIME_DIR=" + d.dir,
                           "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "VRNHW_LAUNCHER_DEMO=", "VRNHW_ROOT="},
                          d.dir + "/out.txt");
    std::vector<uint32_t> icon;
    lc::wait_for(
        [&] {
            std::stringstream windows(
                command_output("xdotool search --pid " + std::to_string(pid) + " 2>/dev/null"));
            std::string w;
            while (windows >> w)
                if ((icon = window_icon(w)).size() > 2) return true;
            return false;
        });
    kill(pid, SIGTERM);
    EXPECT_EQ(lc::wait_exit(pid), 0) << lc::read_file(d.dir + "/out.txt");

    int w = 0, h = 0, channels = 0;
    const std::string png = lc::read_file(test_util::source_dir() + "/assets/app_icon_128.png");
    unsigned char* px = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                              static_cast<int>(png.size()), &w, &h, &channels, 4);
    ASSERT_TRUE(px);
    ASSERT_EQ(icon.size(), 2 + static_cast<size_t>(w) * h) << "the window has no icon";
    EXPECT_EQ(icon[0], uint32_t(w));
    EXPECT_EQ(icon[1], uint32_t(h));
    size_t differ = 0;
    for (int i = 0; i < w * h; ++i) {
        const unsigned char* p = px + 4 * i;
        uint32_t argb = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if (icon[2 + i] != argb) ++differ;
    }
    stbi_image_free(px);
    EXPECT_EQ(differ, 0u);
}

}  // namespace

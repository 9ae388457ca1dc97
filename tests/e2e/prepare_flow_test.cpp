// The whole road of "Prepare the game" through the program and the stand-in builder, driven by
// keys in the screenshot mode: the remembered game copy is checked at start, the arrows reach
// the prepare button, Space starts the preparation, the builder asks the hardware question,
// the arrows reach "Continue anyway", and the picture shows the finished state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/paths.h"
#include "launcher_copy.h"
#include "prepare/game_folder.h"
#include "test_util.h"

namespace {

// Pixel (x, y) of a 24-bit bottom-up BMP as 0xRRGGBB.
uint32_t bmp_pixel(const std::string& bmp, int x, int y) {
    int32_t w = 0, h = 0;
    uint32_t off = 0;
    std::memcpy(&off, bmp.data() + 10, 4);
    std::memcpy(&w, bmp.data() + 18, 4);
    std::memcpy(&h, bmp.data() + 22, 4);
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t(3);
    const size_t at = off + static_cast<size_t>(h - 1 - y) * stride + static_cast<size_t>(x) * 3;
    if (at + 3 > bmp.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bmp.data() + at);
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

}  // namespace

TEST(PrepareFlow, KeysThroughTheHardwareQuestionToTheFinishedGame) {
    launcher_copy::LauncherDir d;
    ASSERT_FALSE(d.exe.empty());
    test_util::make_launcher_root(d.dir);
    const std::string copy = d.dir + "/copy";
    test_util::make_game_copy(copy);
    launcher_copy::write_file(d.dir + "/varnhollow-launcher.ini", "lang=en\ndump=" + copy + "\n");

    // F5 does nothing in the launcher: each one waits a key slot (four frames) for the builder.
    std::string waits;
    for (int i = 0; i < 25; ++i) waits += ",F5";
    const std::string keys = "Down,Down,Down,Down,Space" + waits + ",Up,Left,Space" + waits;
    const std::string shot = d.dir + "/shot.bmp";
    const std::vector<std::string> env = {
        "VRNHW_LAUNCHER_SHOT=" + shot, "VRNHW_LAUNCHER_SHOT_KEYS=" + keys, "VRNHW_LAUNCHER_SHOT_SECS=1",
        "DISPLAY=" + launcher_copy::display(), "XDG_RUNTIME_DIR=" + d.dir, "SteamDeck=", "VRNHW_LAUNCHER_SCALE=",
        "WAYLAND_DISPLAY=", "VRNHW_LAUNCHER_DEMO=", "SDL_VIDEODRIVER=", "VRNHW_ROOT=",
        "VRNHW_PYTHON=" + test_util::python3(), "VRNHW_STANDIN_SETUP_MODE=ask", "VRNHW_STANDIN_DELAY="};
    ASSERT_EQ(launcher_copy::run(d.exe, {}, env, 120, d.dir + "/out.txt"), 0) << launcher_copy::read_file(d.dir + "/out.txt");

    const std::string log = d.log();
    EXPECT_NE(log.find("--check-dump " + copy), std::string::npos) << log;
    EXPECT_NE(log.find("--dump " + copy + " --platform windows"), std::string::npos) << log;
    const std::string setup_log = launcher_copy::read_file(d.dir + "/varnhollow-setup.log");
    EXPECT_NE(setup_log.find("\"ask\""), std::string::npos) << setup_log;

    // The finished state: the full green bar and the green "Done" button.
    const std::string bmp = launcher_copy::read_file(shot);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp_pixel(bmp, 700, 150 + 20), 0x3DD68Cu);  // bar fill (61, 214, 140) at y 168..176
    EXPECT_EQ(bmp_pixel(bmp, 660, 412), 0x207A60u);       // "Done" (32, 122, 96)

    // The built game counts as installed and current.
    root_dir = d.dir;
    set_install_dir(d.dir);
    EXPECT_TRUE(is_game_installed());
    EXPECT_FALSE(is_package_outdated());
}

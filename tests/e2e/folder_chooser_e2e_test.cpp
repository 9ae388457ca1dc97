// The folder chooser of a real launcher: a dialog of the launcher's window, and gone with the
// launcher however that ends. A stand-in zenity first on PATH records its arguments and pid,
// ignores SIGTERM and waits.
#include <gtest/gtest.h>

#include <csignal>

#include "launcher_copy.h"
#include "test_util.h"

using namespace launcher_copy;

TEST(FolderChooserE2E, ChooserIsAttachedAndEndsWithTheLauncher) {
    for (const char* how : {"killed", "closed"}) {
        LauncherDir d;
        test_util::make_launcher_root(d.dir);
        fs::create_directories(d.dir + "/bin");
        write_file(d.dir + "/bin/zenity",
                   "#!/bin/sh\ntrap '' TERM\nfor a in \"$@\"; do echo \"$a\"; done > '" + d.dir +
                       "/zenity-args.txt'\necho $$ > '" + d.dir + "/zenity.pid'\nexec sleep 300\n");
        // owner_all makes it executable; the PATH given below puts d.dir/bin first, so this zenity
        // is found before any other.
        fs::permissions(d.dir + "/bin/zenity", fs::perms::owner_all);
        std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        std::string keys = "Down,Space";
        for (int i = 0; i < 3000; ++i) keys += ",nokey";
        pid_t launcher = start(d.exe, {},
                               {"DISPLAY=" + display(), "XDG_RUNTIME_DIR=" + d.dir, "PATH=" + d.dir + "/bin:" + path,
                                "VRNHW_LAUNCHER_SHOT=" + d.dir + "/shot.bmp", "VRNHW_LAUNCHER_SHOT_KEYS=" + keys,
                                "VRNHW_LAUNCHER_SHOT_SECS=", "VRNHW_ROOT=", "VRNHW_PYTHON=" + test_util::python3(), "VRNHW_LAUNCHER_DEMO=", "SteamDeck=",
                                "VRNHW_LAUNCHER_SCALE=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="},
                               d.dir + "/out.txt");
        // Waits for a whole line, not just the file, so that stoi below reads the complete pid.
        ASSERT_TRUE(wait_for([&] { return read_file(d.dir + "/zenity.pid").find('\n') != std::string::npos; }))
            << how << "\n" << read_file(d.dir + "/out.txt");
        int zenity = std::stoi(read_file(d.dir + "/zenity.pid"));
        auto args = split_lines(read_file(d.dir + "/zenity-args.txt"));
        ASSERT_GE(args.size(), 3u) << how;
        EXPECT_EQ(args[0], "--file-selection") << how;
        // The X11 id of the launcher's window: a number that is not 0.
        bool attached = false;
        for (const std::string& a : args)
            if (a.rfind("--attach=", 0) == 0 && std::strtoull(a.c_str() + 9, nullptr, 10) != 0) attached = true;
        EXPECT_TRUE(attached) << how << ": " << read_file(d.dir + "/zenity-args.txt");
        EXPECT_FALSE(process_gone(zenity)) << how;

        if (std::string(how) == "killed") {
            kill(launcher, SIGKILL);
            // For a SIGKILL death the expected code is 128 + 9 = 137.
            EXPECT_EQ(wait_exit(launcher), 128 + SIGKILL);
        } else {
            kill(launcher, SIGTERM);  // a normal quit
            EXPECT_EQ(wait_exit(launcher), 0) << read_file(d.dir + "/out.txt");
        }
        EXPECT_TRUE(wait_for([&] { return process_gone(zenity); })) << how;
        if (!process_gone(zenity)) kill(zenity, SIGKILL);
    }
}

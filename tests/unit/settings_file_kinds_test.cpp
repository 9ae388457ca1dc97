// Both settings files against what a player's folder may really hold in their place: a FIFO, a
// link to a device, a huge file, a byte-order mark, a link to a file kept elsewhere, a file with
// its own mode, a folder the player may not write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/game_settings.h"
#include "foundation/install_context.h"
#include "foundation/launcher_settings.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The install whose game settings file the cases read and write.
InstallContext ctx;

// One settings file behind the same small interface: read "lang", write "lang".
struct SettingsFile {
    const char* name;
    std::function<std::string(const std::string& path)> read_lang;
    std::function<bool(const std::string& path, const std::string& lang)> write_lang;
};

const SettingsFile launcher_file{
    "varnhollow-launcher.ini",
    [](const std::string& path) { return settings_get(load_launcher_settings_from(path), "lang"); },
    [](const std::string& path, const std::string& lang) {
        LauncherSettings s = load_launcher_settings_from(path);
        settings_set(s, "lang", lang);
        return save_launcher_settings_to(s, path);
    }};

// The game's file always lives in install_dir: the path's folder becomes it.
const SettingsFile game_file{
    "varnhollow.cfg",
    [](const std::string& path) {
        ctx.install_dir = fs::path(path).parent_path().string();
        game_settings_cache = GameSettingsCache();
        return get_game_setting(ctx, "lang");
    },
    [](const std::string& path, const std::string& lang) {
        ctx.install_dir = fs::path(path).parent_path().string();
        game_settings_cache = GameSettingsCache();
        return set_game_setting(ctx, "lang", lang);
    }};

const SettingsFile* const both_files[] = {&launcher_file, &game_file};

struct Kind {
    const char* what;
    std::function<void(const std::string& path)> make;
    std::function<bool(const std::string& path)> unchanged;
};

constexpr off_t MAX = 16 << 20;

bool is_fifo(const std::string& p) {
    struct stat st{};
    return lstat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

// What is no regular file, or larger than any real settings file, is neither read (a FIFO or a
// device would never end) nor overwritten; it reads as empty, quickly.
TEST(SettingsFileKinds, UnreadableKindsAreNeitherReadNorReplaced) {
    // Read ends that keep a written FIFO's bytes in it after its writer has gone.
    std::vector<int> held;
    const Kind kinds[] = {
        {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, is_fifo},
        {"a FIFO a writer filled",
         [&held](const std::string& p) {
             mkfifo(p.c_str(), 0644);
             held.push_back(open(p.c_str(), O_RDONLY | O_NONBLOCK));
             int writer = open(p.c_str(), O_WRONLY | O_NONBLOCK);
             ASSERT_GE(writer, 0);
             ASSERT_EQ(write(writer, "lang=ru\n", 8), 8);
             close(writer);
         },
         is_fifo},
        {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
         [](const std::string& p) { return fs::is_symlink(p) && fs::read_symlink(p) == "/dev/zero"; }},
        {"a file one byte over 16 MiB",
         [](const std::string& p) {
             write_text(p, "lang=ru\n");
             truncate(p.c_str(), MAX + 1);
         },
         [](const std::string& p) { return fs::file_size(p) == uintmax_t(MAX + 1); }},
    };
    for (const SettingsFile* file : both_files) {
        for (const Kind& k : kinds) {
            TempFolder dir;
            const std::string path = dir / file->name;
            k.make(path);
            EXPECT_EQ(file->read_lang(path), "") << file->name << ", " << k.what;
            EXPECT_FALSE(file->write_lang(path, "en")) << file->name << ", " << k.what;
            EXPECT_TRUE(k.unchanged(path)) << file->name << ", " << k.what;
        }
    }
    for (int fd : held) close(fd);
}

TEST(SettingsFileKinds, SixteenMiBAndAByteOrderMarkAreRead) {
    for (const SettingsFile* file : both_files) {
        TempFolder dir;
        const std::string path = dir / file->name;
        std::string text = "lang=ru\n# padding ";
        text += std::string(size_t(MAX) - text.size() - 1, 'x') + "\n";
        write_text(path, text);
        EXPECT_EQ(file->read_lang(path), "ru") << file->name << " of 16 MiB";

        write_text(path, "\xEF\xBB\xBFlang=ru\r\nother=1\n");
        EXPECT_EQ(file->read_lang(path), "ru") << file->name << " with a byte-order mark";
        ASSERT_TRUE(file->write_lang(path, "en"));
        EXPECT_EQ(file->read_lang(path), "en");
        EXPECT_EQ(read_text(path).find("\xEF\xBB\xBF"), std::string::npos);
    }
}

// A save replaces the file a link leads to and keeps the link, and the file keeps its mode.
TEST(SettingsFileKinds, SaveKeepsLinksAndModes) {
    for (const SettingsFile* file : both_files) {
        for (const char* link_kind : {"none", "relative", "absolute", "dangling", "chain"}) {
            TempFolder dir, elsewhere;
            const std::string path = dir / file->name;
            const std::string target = elsewhere / "kept-here.ini";
            const std::string what = std::string(file->name) + ", link " + link_kind;
            const std::string kind = link_kind;
            if (kind != "dangling") write_text(kind == "none" ? path : target, "lang=ru\n");
            if (kind == "relative")
                fs::create_symlink(fs::relative(target, dir.path), path);
            else if (kind == "absolute" || kind == "dangling")
                fs::create_symlink(target, path);
            else if (kind == "chain") {
                fs::create_symlink(target, elsewhere / "middle");
                fs::create_symlink(elsewhere / "middle", path);
            }
            const std::string real = kind == "none" ? path : target;
            if (kind != "dangling") chmod(real.c_str(), 0604);

            ASSERT_TRUE(file->write_lang(path, "en")) << what;
            EXPECT_EQ(file->read_lang(path), "en") << what;
            EXPECT_EQ(fs::is_symlink(path), kind != "none") << what;
            EXPECT_NE(read_text(real).find("lang=en"), std::string::npos) << what;
            struct stat st{};
            ASSERT_EQ(stat(real.c_str(), &st), 0) << what;
            if (kind != "dangling") {
                EXPECT_EQ(st.st_mode & 07777, 0604u) << what;
            }
            // No temporary file is left beside the link or the target.
            for (const std::string& d : {dir.path, elsewhere.path})
                for (const auto& e : fs::directory_iterator(d))
                    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << what;
        }
    }
}

// A file the player may write in a folder the player may not: saved in place.
TEST(SettingsFileKinds, WritableFileInAReadOnlyFolderIsSavedInPlace) {
    for (const SettingsFile* file : both_files) {
        TempFolder dir;
        const std::string path = dir / file->name;
        write_text(path, "lang=ru\nother=1\n");
        chmod(path.c_str(), 0666);
        struct stat before{};
        stat(path.c_str(), &before);
        bool saved = false;
        if (geteuid() == 0) {
            // Root writes any folder: the save runs as an ordinary user, for whom the folder is closed.
            chmod(dir.path.c_str(), 0755);
            pid_t pid = fork();
            if (pid == 0) {
                if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
                _exit(file->write_lang(path, "en") ? 0 : 1);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not become another user";
            saved = WEXITSTATUS(status) == 0;
        } else {
            chmod(dir.path.c_str(), 0555);
            saved = file->write_lang(path, "en");
            chmod(dir.path.c_str(), 0755);
        }
        EXPECT_TRUE(saved) << file->name;
        EXPECT_EQ(file->read_lang(path), "en") << file->name;
        EXPECT_NE(read_text(path).find("other=1\n"), std::string::npos) << file->name;
        struct stat after{};
        stat(path.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino) << file->name;  // the same file, written in place
    }
}

namespace {
std::vector<std::string> captured;
void capture(const char* message) { captured.push_back(message); }
}  // namespace

// A file the player made read-only, or one of another user, is the player's choice: a save
// leaves it as it is, says why in the log, and the change holds in memory. Another user's file
// that this user may write is written in place and keeps its owner.
TEST(SettingsFileKinds, AFileThePlayerMayNotWriteIsLeftAsItIs) {
    ASSERT_EQ(geteuid(), 0u) << "another user's file needs root to be made";
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        bool saved;
        const char* why;  // in the log line when it is not saved
    } cases[] = {
        {"read-only", 0444, 0, false, "is read-only"},
        {"read-only for its owner alone", 0466, 0, false, "is read-only"},
        {"of another user", 0644, 65534, false, "belongs to user 65534"},
        {"of another user, open to all", 0666, 65534, true, ""},
    };
    for (const SettingsFile* file : both_files) {
        for (const Case& c : cases) {
            const std::string what = std::string(file->name) + ", " + c.what;
            TempFolder dir;
            const std::string path = dir / file->name;
            const std::string old_text = "lang=ru\nother=1\n";
            write_text(path, old_text);
            ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0) << what;
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0) << what;
            captured.clear();
            set_log_sink(capture);
            const bool saved = file->write_lang(path, "en");
            set_log_sink(nullptr);
            EXPECT_EQ(saved, c.saved) << what;
            struct stat st{};
            ASSERT_EQ(stat(path.c_str(), &st), 0) << what;
            EXPECT_EQ(st.st_mode & 07777, c.mode) << what;
            EXPECT_EQ(st.st_uid, c.owner) << what;
            if (c.saved) {
                EXPECT_EQ(file->read_lang(path), "en") << what;
                continue;
            }
            EXPECT_EQ(read_text(path), old_text) << what;
            ASSERT_EQ(captured.size(), 1u) << what;
            EXPECT_NE(captured[0].find(path + " " + c.why), std::string::npos) << what << ": " << captured[0];
        }
    }
    // The change holds in memory: the launcher's list keeps it, the game's pages read it back.
    TempFolder dir;
    const std::string ini = dir / "varnhollow-launcher.ini", cfg = dir / "varnhollow.cfg";
    write_text(ini, "lang=ru\n");
    write_text(cfg, "lang=ru\n");
    chmod(ini.c_str(), 0444);
    chmod(cfg.c_str(), 0444);
    LauncherSettings s = load_launcher_settings_from(ini);
    settings_set(s, "lang", "en");
    EXPECT_FALSE(save_launcher_settings_to(s, ini));
    EXPECT_EQ(settings_get(s, "lang"), "en");
    ctx.install_dir = dir.path;
    game_settings_cache = GameSettingsCache();
    EXPECT_EQ(get_game_setting(ctx, "lang"), "ru");
    EXPECT_FALSE(set_game_setting(ctx, "lang", "en"));
    EXPECT_EQ(get_game_setting(ctx, "lang"), "en");
    EXPECT_EQ(read_text(cfg), "lang=ru\n");
    game_settings_cache = GameSettingsCache();
}

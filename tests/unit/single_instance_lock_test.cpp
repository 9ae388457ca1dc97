// The single instance's lock and socket: only in a folder of the user's own, never through a
// link, unmoved by another user's squatting; a start that finds no safe lock runs on and says why.
#include "foundation/platform.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "launcher_copy.h"

namespace fs = std::filesystem;
using namespace launcher_copy;

namespace {

const uid_t other_user = 65534;

class SingleInstanceLock : public ::testing::Test {
protected:
    std::string t;
    void SetUp() override {
        t = temp_dir("vrnhw-instance");
        unsetenv("XDG_RUNTIME_DIR");
        setenv("TMPDIR", t.c_str(), 1);
    }
    void TearDown() override {
        plat_release_single_instance();
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("TMPDIR");
        fs::remove_all(t);
    }
};

// Another start of the same user: a forked process that claims anew. True when it was the
// instance (it then gives the lock up at once by ending).
bool second_start_claims() {
    pid_t pid = fork();
    if (pid == 0) {
        plat_release_single_instance();  // only this process's copies
        _exit(plat_claim_single_instance() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Another user binds what the name of the instance once was (an abstract socket per user id).
// The object ends the squatter, whatever the test does before.
struct Squatter {
    pid_t pid;
    Squatter();
    ~Squatter() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

Squatter::Squatter() {
    pid = fork();
    if (pid == 0) {
        std::string name = "VarnhollowLauncher-" + std::to_string(getuid());
        if (setuid(other_user) != 0) _exit(1);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, name.data(), name.size());
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) != 0 ||
            listen(fd, 8) != 0)
            _exit(1);
        for (;;) pause();
    }
}

}  // namespace

TEST_F(SingleInstanceLock, OneInstancePerUserThatOnlyItsOwnStartsCanRaise) {
    ASSERT_EQ(getuid(), 0u) << "the squatter needs another user";
    struct Case {
        const char* name;
        bool runtime;  // XDG_RUNTIME_DIR set, else the private folder under TMPDIR
    };
    for (const Case& c : {Case{"in the runtime folder", true}, Case{"in the private folder", false}}) {
        std::string folder = c.runtime ? t + "/run" : t + "/VarnhollowLauncher-" + std::to_string(getuid());
        if (c.runtime) {
            fs::create_directories(folder);
            chmod(folder.c_str(), 0700);
            setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        }
        Squatter squatter;
        usleep(100000);
        ASSERT_TRUE(plat_claim_single_instance()) << c.name;
        EXPECT_EQ(plat_single_instance_problem(), "") << c.name;
        struct stat st{};
        ASSERT_EQ(lstat(folder.c_str(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
        EXPECT_TRUE(fs::is_regular_file(folder + "/VarnhollowLauncher.lock")) << c.name;
        EXPECT_TRUE(fs::is_socket(folder + "/VarnhollowLauncher.sock")) << c.name;

        EXPECT_FALSE(plat_take_raise_request()) << c.name;
        EXPECT_FALSE(second_start_claims()) << c.name;
        EXPECT_TRUE(wait_for([] { return plat_take_raise_request(); }, 10)) << c.name;

        // Given up, the next start is the instance (a dead instance's socket file is no hindrance).
        plat_release_single_instance();
        EXPECT_TRUE(second_start_claims()) << c.name;
        unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST_F(SingleInstanceLock, NoSafeLockRunsOnAndSaysWhy) {
    const std::string uid = std::to_string(getuid());
    const std::string priv = t + "/VarnhollowLauncher-" + uid;
    struct Case {
        const char* name;
        std::function<void()> make;  // sets up the environment and the folders
        const char* why;             // a part of the reason
    };
    const std::vector<Case> cases = {
        {"runtime folder open to others", [&] { fs::create_directories(t + "/run"); chmod((t + "/run").c_str(), 0755);
                                                setenv("XDG_RUNTIME_DIR", (t + "/run").c_str(), 1); }, "mode 755"},
        {"runtime folder of another user", [&] { fs::create_directories(t + "/run"); chmod((t + "/run").c_str(), 0700);
                                                 chown((t + "/run").c_str(), other_user, other_user);
                                                 setenv("XDG_RUNTIME_DIR", (t + "/run").c_str(), 1); }, "belongs to user 65534"},
        {"runtime folder missing", [&] { setenv("XDG_RUNTIME_DIR", (t + "/none").c_str(), 1); }, "No such file"},
        {"lock file a link", [&] { fs::create_directories(t + "/run"); chmod((t + "/run").c_str(), 0700);
                                   fs::create_symlink(t + "/target", t + "/run/VarnhollowLauncher.lock");
                                   setenv("XDG_RUNTIME_DIR", (t + "/run").c_str(), 1); }, "is a link"},
        {"lock file of another user", [&] { fs::create_directories(t + "/run"); chmod((t + "/run").c_str(), 0700);
                                            write_file(t + "/run/VarnhollowLauncher.lock", "");
                                            chown((t + "/run/VarnhollowLauncher.lock").c_str(), other_user, other_user);
                                            setenv("XDG_RUNTIME_DIR", (t + "/run").c_str(), 1); }, "belongs to user 65534"},
        {"private folder a link", [&] { fs::create_directories(t + "/elsewhere"); chmod((t + "/elsewhere").c_str(), 0700);
                                        fs::create_directory_symlink(t + "/elsewhere", priv); }, "is a link"},
        {"private folder open to others", [&] { fs::create_directories(priv); chmod(priv.c_str(), 0777); }, "mode 777"},
        {"private folder of another user", [&] { fs::create_directories(priv); chmod(priv.c_str(), 0700);
                                                 chown(priv.c_str(), other_user, other_user); }, "belongs to user 65534"},
        {"private folder a file", [&] { write_file(priv, ""); }, "is not a folder"},
    };
    for (const Case& c : cases) {
        unsetenv("XDG_RUNTIME_DIR");
        for (const auto& e : fs::directory_iterator(t)) fs::remove_all(e.path());
        c.make();
        EXPECT_TRUE(plat_claim_single_instance()) << c.name;
        EXPECT_NE(plat_single_instance_problem().find(c.why), std::string::npos)
            << c.name << ": " << plat_single_instance_problem();
        EXPECT_FALSE(fs::exists(t + "/target")) << c.name;          // no link was followed
        EXPECT_FALSE(fs::exists(t + "/elsewhere/VarnhollowLauncher.lock")) << c.name;
        EXPECT_TRUE(second_start_claims()) << c.name;                 // nothing holds a lock
        plat_release_single_instance();
    }
}

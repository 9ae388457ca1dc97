// The single instance: one name per user, whatever the environment says; a start of another
// user that binds the name first moves the lock into a folder of the user's own, never through a
// link and never into another user's folder; a start that finds no safe lock runs on and says why.
#include "foundation/platform.h"

#include <gtest/gtest.h>
#include <sched.h>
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

std::string instance_name() { return "VarnhollowLauncher-" + std::to_string(getuid()); }

// The abstract name is bound in this network namespace (/proc/net/unix lists it with an "@").
bool name_bound() {
    // Appended, not "@" + name: GCC 12 warns falsely (-Wrestrict) about that form when optimising.
    std::string bound = "@";
    bound += instance_name();
    for (const std::string& line : split_lines(read_file("/proc/net/unix")))
        if (line.size() >= bound.size() && line.compare(line.size() - bound.size(), std::string::npos, bound) == 0)
            return true;
    return false;
}

class SingleInstanceLock : public ::testing::Test {
protected:
    std::string t;
    void SetUp() override {
        // The name is one per user in a network namespace: a namespace of this test's own keeps
        // the launchers and tests of this user that run beside it out.
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "a network namespace of its own needs root: " << std::strerror(errno);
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

// Another start of the same user, in the environment that env makes: a forked process that
// claims anew. True when it was the instance (it then gives the lock up at once by ending).
bool second_start_claims(const std::function<void()>& env = [] {}) {
    pid_t pid = fork();
    if (pid == 0) {
        plat_release_single_instance();  // only this process's copies
        env();
        _exit(plat_claim_single_instance() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Another user binds the name of this user's instance first. The object ends the squatter,
// whatever the test does before.
struct Squatter {
    pid_t pid;
    Squatter();
    ~Squatter() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

Squatter::Squatter() {
    const std::string name = instance_name();
    pid = fork();
    if (pid == 0) {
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
    wait_for([] { return name_bound(); }, 30);
}

}  // namespace

TEST_F(SingleInstanceLock, OneNamePerUserWhateverTheEnvironmentSays) {
    fs::create_directories(t + "/run");
    chmod((t + "/run").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (t + "/run").c_str(), 1);
    ASSERT_TRUE(plat_claim_single_instance());
    EXPECT_EQ(plat_single_instance_problem(), "");
    EXPECT_TRUE(name_bound());
    // No file of the instance: the runtime folder and the shared one stay as they were.
    EXPECT_TRUE(fs::is_empty(t + "/run"));
    EXPECT_FALSE(fs::exists(t + "/" + instance_name()));
    EXPECT_FALSE(plat_take_raise_request());
    struct Case {
        const char* name;
        std::function<void()> env;
    } cases[] = {
        {"the same environment", [] {}},
        {"without XDG_RUNTIME_DIR", [] { unsetenv("XDG_RUNTIME_DIR"); }},
        {"another XDG_RUNTIME_DIR", [this] { setenv("XDG_RUNTIME_DIR", (t + "/other").c_str(), 1); }},
        {"another TMPDIR", [] { setenv("TMPDIR", "/nowhere", 1); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(second_start_claims(c.env)) << c.name;
        EXPECT_TRUE(wait_for([] { return plat_take_raise_request(); }, 10)) << c.name;  // it asked this one to show
    }
    // Given up, the next start is the instance.
    plat_release_single_instance();
    EXPECT_FALSE(name_bound());
    EXPECT_TRUE(second_start_claims([] { unsetenv("XDG_RUNTIME_DIR"); }));
}

TEST_F(SingleInstanceLock, ANameTakenByAnotherUserMovesTheLockIntoAFolderOfTheUsersOwn) {
    ASSERT_EQ(getuid(), 0u) << "the squatter needs another user";
    const std::string first = t + "/" + instance_name();
    struct Case {
        const char* name;
        std::function<void()> make;  // what the shared folder holds under the first name
        std::string folder;          // where the lock goes
    };
    const std::vector<Case> cases = {
        {"nothing there", [] {}, first},
        {"the user's own folder", [&] { fs::create_directories(first); chmod(first.c_str(), 0700); }, first},
        {"a folder of another user", [&] { fs::create_directories(first); chmod(first.c_str(), 0700);
                                           chown(first.c_str(), other_user, other_user); }, first + "-2"},
        {"a link", [&] { fs::create_directories(t + "/elsewhere"); chmod((t + "/elsewhere").c_str(), 0700);
                         fs::create_directory_symlink(t + "/elsewhere", first); }, first + "-2"},
        {"a folder open to others", [&] { fs::create_directories(first); chmod(first.c_str(), 0777); }, first + "-2"},
        {"a file", [&] { write_file(first, ""); }, first + "-2"},
        {"the second name taken too", [&] { write_file(first, ""); write_file(first + "-2", ""); }, first + "-3"},
    };
    Squatter squatter;
    ASSERT_TRUE(name_bound());
    for (const Case& c : cases) {
        for (const auto& e : fs::directory_iterator(t)) fs::remove_all(e.path());
        c.make();
        ASSERT_TRUE(plat_claim_single_instance()) << c.name;
        EXPECT_EQ(plat_single_instance_problem(), "") << c.name;
        struct stat st{};
        ASSERT_EQ(lstat(c.folder.c_str(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
        EXPECT_EQ(st.st_uid, getuid()) << c.name;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
        EXPECT_TRUE(fs::is_regular_file(c.folder + "/VarnhollowLauncher.lock")) << c.name;
        EXPECT_TRUE(fs::is_socket(c.folder + "/VarnhollowLauncher.sock")) << c.name;
        EXPECT_FALSE(fs::exists(t + "/elsewhere/VarnhollowLauncher.lock")) << c.name;  // no link was followed

        // Every other start of this user meets the same lock, with or without a runtime folder.
        EXPECT_FALSE(plat_take_raise_request()) << c.name;
        EXPECT_FALSE(second_start_claims([this] { setenv("XDG_RUNTIME_DIR", t.c_str(), 1); })) << c.name;
        EXPECT_FALSE(second_start_claims()) << c.name;
        EXPECT_TRUE(wait_for([] { return plat_take_raise_request(); }, 10)) << c.name;
        plat_release_single_instance();
        EXPECT_TRUE(second_start_claims()) << c.name;
    }
}

TEST_F(SingleInstanceLock, NoSafeLockRunsOnAndSaysWhy) {
    ASSERT_EQ(getuid(), 0u) << "the squatter needs another user";
    Squatter squatter;
    const std::string first = t + "/" + instance_name();
    write_file(first, "");
    for (int n = 2; n <= 9; ++n) write_file(first + "-" + std::to_string(n), "");
    EXPECT_TRUE(plat_claim_single_instance());
    EXPECT_NE(plat_single_instance_problem().find(first + " is not a folder"), std::string::npos)
        << plat_single_instance_problem();
    EXPECT_NE(plat_single_instance_problem().find(first + "-9 is not a folder"), std::string::npos)
        << plat_single_instance_problem();
    EXPECT_TRUE(second_start_claims());  // nothing holds a lock
}

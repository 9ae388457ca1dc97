// Linux implementation of the platform interface, all but the tool processes
// (platform_linux_process.cpp).
#include "foundation/platform.h"
#include "foundation/wake.h"

#include <SDL.h>
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <linux/close_range.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

std::string executable_path;
int instance_lock_fd = -1;
int instance_listen_fd = -1;

std::string instance_name() { return "VarnhollowLauncher-" + std::to_string(getuid()); }

// The abstract socket address (leading NUL byte, no file on disk) and its length.
socklen_t instance_address(sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string name = instance_name();
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}

std::string runtime_dir() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg == '/' && plat_path_kind(xdg) == PathKind::dir) return xdg;
    return "/tmp";
}

// Opens the lock file without following a planted link, and only when it belongs to us
// (in /tmp anybody could have created it first).
int open_lock_file() {
    std::string path = runtime_dir() + "/" + instance_name() + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_uid != getuid() || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

void send_raise_request() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un addr;
    socklen_t len = instance_address(addr);
    // Only the user's own launcher gets the request (anybody can bind an abstract name).
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && peer_is_same_user(fd)) {
        const char msg[] = "raise\n";
        ssize_t ignored = send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL);
        (void)ignored;
    }
    close(fd);
}

void start_raise_listener() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    sockaddr_un addr;
    socklen_t len = instance_address(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return;
    }
    instance_listen_fd = fd;
}

// True when name is an executable file in one of the PATH folders (or a path to one).
bool program_available(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
    const char* env = std::getenv("PATH");
    std::string path = env ? env : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (!dir.empty()) {
            std::string full = dir + "/" + name;
            if (access(full.c_str(), X_OK) == 0 && plat_path_kind(full) == PathKind::file) return true;
        }
        start = end + 1;
    }
    return false;
}

// Everything the child needs is prepared before fork: after it only async-signal-safe calls.
struct ExecArgs {
    std::vector<std::string> storage;
    std::vector<char*> argv;
    explicit ExecArgs(const std::vector<std::string>& args) : storage(args) {
        for (auto& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
    }
};

// Closes every descriptor from 3 on but keep: ours are close-on-exec already, this catches
// what the launcher itself inherited from whoever started it.
void close_inherited_fds(int keep) {
    if (keep >= 3) {
        if (keep > 3) close_range(3, static_cast<unsigned>(keep) - 1, 0);
        close_range(static_cast<unsigned>(keep) + 1, ~0u, 0);
    } else {
        close_range(3, ~0u, 0);
    }
}

[[noreturn]] void exec_in_child(const ExecArgs& a, const char* cwd, int err_fd) {
    close_inherited_fds(err_fd);
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    signal(SIGPIPE, SIG_DFL);
    int code = 0;
    if (cwd && *cwd && chdir(cwd) != 0) {
        code = errno;
    } else {
        if (std::strchr(a.argv[0], '/')) execv(a.argv[0], a.argv.data());
        else execvp(a.argv[0], a.argv.data());
        code = errno;
    }
    if (err_fd >= 0) {
        ssize_t ignored = write(err_fd, &code, sizeof code);
        (void)ignored;
    }
    _exit(127);
}

void null_stdin() {
    int fd = open("/dev/null", O_RDONLY);
    if (fd >= 0 && fd != 0) {
        dup2(fd, 0);
        close(fd);
    }
}

// Runs argv to its end and waits for it (off the interface thread only). When out is given it
// receives the program's standard output. The exit code, or -1 when it could not be started.
int run_and_wait(const std::vector<std::string>& args, std::string* out) {
    if (args.empty()) return -1;
    ExecArgs a(args);
    int pipe_fds[2] = {-1, -1};
    if (out && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        if (out) {
            close(pipe_fds[0]);
            close(pipe_fds[1]);
        }
        return -1;
    }
    if (pid == 0) {
        null_stdin();
        if (out) dup2(pipe_fds[1], 1);  // dup2 clears close-on-exec on the copy
        exec_in_child(a, nullptr, -1);
    }
    if (out) {
        close(pipe_fds[1]);
        char buf[4096];
        for (;;) {
            ssize_t n = read(pipe_fds[0], buf, sizeof buf);
            if (n > 0) out->append(buf, static_cast<size_t>(n));
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        close(pipe_fds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file:// address with every byte outside the unreserved set and "/" percent-encoded, so that
// no quote or bracket of the path can reach the D-Bus argument text.
std::string file_uri(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

std::string absolute_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

}  // namespace

// ---- process-wide set-up ----

void plat_process_init(const char*) {
    signal(SIGPIPE, SIG_IGN);
    setenv("PYTHONIOENCODING", "utf-8", 1);
    setenv("PYTHONUNBUFFERED", "1", 1);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::setlocale(LC_ALL, "C");
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0 && n < static_cast<ssize_t>(sizeof buf) - 1) executable_path.assign(buf, static_cast<size_t>(n));
}

std::string plat_executable_path() { return executable_path; }

// ---- files and folders ----

PathKind plat_path_kind(const std::string& path) {
    struct stat st{};
    if (path.empty() || stat(path.c_str(), &st) != 0) return PathKind::none;
    if (S_ISREG(st.st_mode)) return PathKind::file;
    if (S_ISDIR(st.st_mode)) return PathKind::dir;
    return PathKind::other;
}

int64_t plat_file_size(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool plat_read_file(const std::string& path, std::string& out, uint64_t max_bytes, ReadFailure* why) {
    out.clear();
    ReadFailure ignored = ReadFailure::none;
    ReadFailure& failure = why ? *why : ignored;
    failure = ReadFailure::none;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that never comes.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = errno == ENOENT || errno == ENOTDIR ? ReadFailure::missing : ReadFailure::error;
        return false;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        failure = ReadFailure::not_file;  // a device such as /dev/zero would never end
        close(fd);
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > max_bytes) {
        failure = ReadFailure::too_large;
        close(fd);
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            if (out.size() + static_cast<uint64_t>(n) > max_bytes) {  // it grew while we read
                failure = ReadFailure::too_large;
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            failure = ReadFailure::error;
            break;
        }
    }
    close(fd);
    if (failure != ReadFailure::none) out.clear();
    return failure == ReadFailure::none;
}

namespace {

// The path a chain of links ends at (which need not exist yet), so that a save replaces the
// target and leaves the user's link in place; "" for a loop or an unreadable link.
std::string resolve_links(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st{};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char buf[4096];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf) - 1) return "";
        std::string target(buf, static_cast<size_t>(n));
        if (target[0] != '/') {
            size_t cut = path.rfind('/');
            if (cut != std::string::npos) target = path.substr(0, cut + 1) + target;
        }
        path = target;
    }
    return "";
}

bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else return false;
    }
    return true;
}

// The way without a temporary file: the old bytes are overwritten, then the rest cut off.
bool write_in_place(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && write_all(fd, data) &&
              ftruncate(fd, static_cast<off_t>(data.size())) == 0 && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    return ok;
}

}  // namespace

bool plat_write_file_atomic(const std::string& path, const std::string& data) {
    const std::string target = resolve_links(path);
    if (target.empty()) return false;
    struct stat old{};
    const bool exists = lstat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;
    std::string tmp = target + ".tmp-" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return write_in_place(target, data);
    bool ok = true;
    // The umask took its share of the new file's mode; the old file's mode is what the user chose.
    if (exists && fchmod(fd, old.st_mode & 07777) != 0) ok = false;
    if (ok && !write_all(fd, data)) ok = false;
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(tmp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

bool plat_remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }

bool plat_remove_empty_dir(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool plat_rename(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

bool plat_create_dirs(const std::string& path) {
    if (path.empty()) return false;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return plat_path_kind(path) == PathKind::dir;
}

std::vector<std::string> plat_list_dir(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(dir);
    return names;
}

double plat_free_bytes(const std::string& existing_dir) {
    struct statvfs st{};
    if (existing_dir.empty() || statvfs(existing_dir.c_str(), &st) != 0) return -1.0;
    return static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
}

// ---- single instance ----

bool plat_claim_single_instance() {
    if (instance_lock_fd >= 0) return true;
    int fd = open_lock_file();
    if (fd < 0) {
        // No lock to be had (unwritable runtime folder): run rather than refuse to start.
        start_raise_listener();
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        close(fd);
        if (code == EWOULDBLOCK) {
            send_raise_request();
            return false;
        }
        start_raise_listener();
        return true;
    }
    instance_lock_fd = fd;
    start_raise_listener();
    return true;
}

bool plat_take_raise_request() {
    if (instance_listen_fd < 0) return false;
    bool raise = false;
    for (;;) {
        int conn = accept4(instance_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (conn < 0) break;
        if (peer_is_same_user(conn)) raise = true;
        close(conn);
    }
    return raise;
}

void plat_release_single_instance() {
    if (instance_listen_fd >= 0) close(instance_listen_fd);
    instance_listen_fd = -1;
    if (instance_lock_fd >= 0) close(instance_lock_fd);
    instance_lock_fd = -1;
}

// ---- detached starts ----

bool plat_start_detached(const std::vector<std::string>& argv, const std::string& cwd, std::string& err) {
    err.clear();
    if (argv.empty() || argv[0].empty()) {
        err = "no program";
        return false;
    }
    ExecArgs a(argv);
    std::string dir = cwd;
    // The grandchild reports a failed chdir or exec through this pipe; a successful exec closes
    // it empty.
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        err = std::strerror(errno);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        err = std::strerror(errno);
        close(err_pipe[0]);
        close(err_pipe[1]);
        return false;
    }
    if (pid == 0) {
        // Middle child: a new session, then the real start, then leave at once so that the
        // started program is adopted by init and never becomes our zombie.
        close(err_pipe[0]);
        setsid();
        pid_t grandchild = fork();
        if (grandchild == 0) {
            null_stdin();
            exec_in_child(a, dir.c_str(), err_pipe[1]);
        }
        if (grandchild < 0) {
            int code = errno;
            ssize_t ignored = write(err_pipe[1], &code, sizeof code);
            (void)ignored;
        }
        _exit(0);
    }
    close(err_pipe[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int code = 0;
    ssize_t n;
    do {
        n = read(err_pipe[0], &code, sizeof code);
    } while (n < 0 && errno == EINTR);
    close(err_pipe[0]);
    if (n == static_cast<ssize_t>(sizeof code)) {
        errno = code;
        err = std::strerror(code);
        return false;
    }
    return true;
}

// ---- desktop ----

void plat_show_in_folder(const std::string& path) {
    std::string full = absolute_path(path);
    size_t cut = full.find_last_of('/');
    std::string folder = cut == std::string::npos ? full : cut == 0 ? std::string("/") : full.substr(0, cut);
    std::thread([full, folder]() {
        if (program_available("gdbus")) {
            std::vector<std::string> call = {
                "gdbus", "call", "--session", "--timeout", "5",
                "--dest", "org.freedesktop.FileManager1",
                "--object-path", "/org/freedesktop/FileManager1",
                "--method", "org.freedesktop.FileManager1.ShowItems",
                "['" + file_uri(full) + "']", ""};
            std::string ignored;
            if (run_and_wait(call, &ignored) == 0) return;
        }
        if (program_available("xdg-open")) run_and_wait({"xdg-open", folder}, nullptr);
    }).detach();
}

bool plat_open_url(const std::string& url) {
    if (url.rfind("https://", 0) != 0) return false;
    for (unsigned char c : url) {
        if (c <= ' ' || c == 0x7f) return false;
    }
    std::string err;
    return plat_start_detached({"xdg-open", url}, "", err);
}

bool plat_folder_chooser_available() { return program_available("zenity"); }

void plat_pick_folder_async(const std::string& title, const std::string& default_dir,
                            std::function<void(const std::string&)> done) {
    std::vector<std::string> args = {"zenity", "--file-selection", "--directory", "--title=" + title};
    if (!default_dir.empty()) {
        // A trailing "/" makes zenity open the folder itself rather than select it in its parent.
        args.push_back("--filename=" + (default_dir.back() == '/' ? default_dir : default_dir + "/"));
    }
    std::thread([args, done]() {
        std::string out;
        int code = run_and_wait(args, &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        done(code == 0 ? out : std::string());
        wake_main_loop();
    }).detach();
}

// ---- system facts ----

int plat_cpu_count() {
    int n = SDL_GetCPUCount();
    return n < 1 ? 1 : n;
}

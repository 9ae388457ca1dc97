// Linux implementation of the platform interface, all but the tool processes
// (platform_linux_process.cpp).
#include "foundation/log.h"
#include "foundation/platform.h"
#include "foundation/platform_linux.h"

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <linux/close_range.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

namespace {

std::string executable_path;
int instance_lock_fd = -1;
int instance_listen_fd = -1;

std::string instance_problem;  // why the last claim made no safe lock; "" when it did

// The instance is an abstract socket named after the user: the same name in every start of this
// user, with or without XDG_RUNTIME_DIR, and gone with the process that holds it. Abstract names
// have no owner, so another user may bind this one first; the lock then lies in a folder of this
// user's own, which every start of this user finds the same way.
const char* const instance_lock_name = "VarnhollowLauncher.lock";
const char* const instance_socket_name = "VarnhollowLauncher.sock";
const int fallback_names = 9;

std::string uid_text() { return std::to_string(static_cast<unsigned long>(getuid())); }

std::string abstract_instance_name() { return "VarnhollowLauncher-" + uid_text(); }

// True when st is a folder of this user that nobody else may enter or change; else why not.
bool private_folder(const std::string& dir, const struct stat& st, std::string& why) {
    if (S_ISLNK(st.st_mode)) why = dir + " is a link";
    else if (!S_ISDIR(st.st_mode)) why = dir + " is not a folder";
    else if (st.st_uid != getuid()) why = dir + " belongs to user " + std::to_string(st.st_uid);
    else if (st.st_mode & 077) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        why = dir + " is open to other users (mode " + mode + ")";
    } else return true;
    return false;
}

// The folder for the lock and the socket when the abstract name is taken: the first of the
// names that is (or can be made) this user's own private folder; "" with the reasons in why.
std::string fallback_folder(std::string& why) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = (tmp && *tmp == '/' ? std::string(tmp) : std::string("/tmp")) + "/VarnhollowLauncher-" + uid_text();
    std::string reasons;
    for (int n = 1; n <= fallback_names; ++n) {
        const std::string dir = n == 1 ? base : base + "-" + std::to_string(n);
        std::string reason;
        struct stat st{};
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            reason = dir + ": " + std::strerror(errno);
        // lstat: a link planted in the shared folder is refused, never followed.
        else if (lstat(dir.c_str(), &st) != 0)
            reason = dir + ": " + std::strerror(errno);
        else if (private_folder(dir, st, reason))
            return dir;
        reasons += (reasons.empty() ? "" : "; ") + reason;
    }
    why = reasons;
    return "";
}

// The address of the abstract name (no file: the name lives in the kernel).
void abstract_address(sockaddr_un& addr, socklen_t& len) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string name = abstract_instance_name();
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// The socket's address in the folder; false when the path does not fit the address.
bool instance_address(const std::string& folder, sockaddr_un& addr, socklen_t& len) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string path = folder + "/" + instance_socket_name;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == getuid();
}

// Opens the lock file without following a link, and only when it is a file of ours.
int open_lock_file(const std::string& folder, std::string& why) {
    std::string path = folder + "/" + instance_lock_name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = path + ": " + (errno == ELOOP ? std::string("is a link") : std::string(std::strerror(errno)));
        return -1;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        why = path + (S_ISREG(st.st_mode) ? " belongs to user " + std::to_string(st.st_uid) : " is not a file");
        close(fd);
        return -1;
    }
    return fd;
}

// Connects to the instance at addr and, when it is this user's, asks it to raise its window.
// False when nobody of this user listens there.
bool raise_at(const sockaddr_un& addr, socklen_t len) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // Not blocking: a holder that never accepts (another user's squatter) must not hold the start.
    // A full queue of a launcher that accepts once a frame clears within moments.
    int rc = -1;
    for (int attempt = 0; attempt < 20; ++attempt) {
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), len);
        if (rc == 0 || errno != EAGAIN) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Only the user's own launcher gets the request.
    const bool ours = rc == 0 && peer_is_same_user(fd);
    if (ours) {
        const char msg[] = "raise\n";
        ssize_t ignored = send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL);
        (void)ignored;
    }
    close(fd);
    return ours;
}

void send_raise_request(const std::string& folder) {
    sockaddr_un addr;
    socklen_t len;
    if (instance_address(folder, addr, len)) raise_at(addr, len);
}

// The abstract name: true when this process now holds it; else taken_by_me tells whether the
// holder is another launcher of this user (which was asked to raise its window).
bool claim_abstract_name(bool& taken_by_me) {
    taken_by_me = false;
    sockaddr_un addr;
    socklen_t len;
    abstract_address(addr, len);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(fd, 8) == 0) {
        instance_listen_fd = fd;
        return true;
    }
    const int code = errno;
    close(fd);
    if (code == EADDRINUSE) taken_by_me = raise_at(addr, len);
    return false;
}

// Called only while holding the lock, so a socket file left there is a dead instance's.
void start_raise_listener(const std::string& folder) {
    sockaddr_un addr;
    socklen_t len;
    if (!instance_address(folder, addr, len)) {
        instance_problem = folder + "/" + instance_socket_name + " is too long for a socket address";
        return;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    unlink(addr.sun_path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 8) != 0) {
        instance_problem = std::string(addr.sun_path) + ": " + std::strerror(errno);
        close(fd);
        return;
    }
    instance_listen_fd = fd;
}

std::string absolute_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// True when name is an executable file in one of the PATH folders (or a path to one).
bool program_available(const std::string& name) { return !find_program(name).empty(); }

// Everything the child needs is prepared before fork: after it only async-signal-safe calls.
struct ExecArgs {
    std::vector<std::string> storage;
    std::vector<char*> argv;
    explicit ExecArgs(const std::vector<std::string>& args) : storage(args) {
        for (auto& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
    }
};

// The program argv[0] names, as an absolute path: a path is taken from the launcher's folder
// (the child changes into its own before the exec, and the exec reports what is wrong with it),
// a bare name is searched on PATH. "" when a bare name is found nowhere.
std::string program_of(const std::string& name) {
    if (name.find('/') != std::string::npos) return absolute_path(name);
    return find_program(name);
}

// Runs argv to its end and waits for it (off the interface thread only). When out is given it
// receives the start of what the program writes on its standard output, and with errors_too on
// its standard error as well; what it leaves running (a file manager, a browser) may keep the
// pipe, so the reading ends with the program itself. With own_session the program starts a
// session of its own (a terminal's Ctrl+C for the launcher does not reach what it opens). The
// exit code, or -1 when it could not be started or did not exit by itself.
int run_and_wait(const std::vector<std::string>& args, std::string* out, bool errors_too = false,
                 bool own_session = false) {
    if (args.empty()) return -1;
    for (const std::string& a : args)
        if (holds_nul(a)) return -1;
    std::string program = program_of(args[0]);
    if (program.empty()) return -1;
    ExecArgs a(args);
    ExecStart e;
    e.program = program.c_str();
    e.argv = a.argv.data();
    e.std_fds[1] = keep_std_fd;
    e.std_fds[2] = keep_std_fd;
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
        if (own_session) setsid();
        if (out) e.std_fds[1] = pipe_fds[1];
        if (out && errors_too) e.std_fds[2] = pipe_fds[1];
        exec_after_fork(e);
    }
    const size_t keep = 4096;
    auto take = [&] {
        char buf[4096];
        for (;;) {
            ssize_t n = read(pipe_fds[0], buf, sizeof buf);
            if (n > 0) {
                if (out->size() < keep) out->append(buf, std::min(static_cast<size_t>(n), keep - out->size()));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return n == 0;  // the end of the output; false: nothing more for now
            }
        }
    };
    int status = 0;
    pid_t r = 0;
    if (out) {
        close(pipe_fds[1]);
        fcntl(pipe_fds[0], F_SETFL, fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
        bool ended = false;
        while (!ended) {
            pollfd fd = {pipe_fds[0], POLLIN, 0};
            poll(&fd, 1, 100);
            ended = take();
            if (!ended) {
                r = waitpid(pid, &status, WNOHANG);
                if (r == pid) {
                    take();  // what it wrote before it ended
                    break;
                }
            }
        }
        close(pipe_fds[0]);
    }
    while (r != pid) {
        r = waitpid(pid, &status, 0);
        if (r < 0 && errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How a desktop command ended, for the log: its exit code and the first line it wrote.
std::string how_it_ended(int code, const std::string& said) {
    std::string text = code < 0 ? "it did not run to its end" : "exit code " + std::to_string(code);
    const size_t start = said.find_first_not_of(" \t\r\n");
    if (start != std::string::npos) {
        std::string first = said.substr(start, said.find_first_of("\r\n", start) - start);
        if (first.size() > 300) first.resize(300);
        text += ": " + first;
    }
    return text;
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

void read_executable_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0 && n < static_cast<ssize_t>(sizeof buf) - 1) executable_path.assign(buf, static_cast<size_t>(n));
}

}  // namespace

// ---- process-wide set-up ----

void plat_process_init(const char*) {
    signal(SIGPIPE, SIG_IGN);
    setenv("PYTHONIOENCODING", "utf-8", 1);
    setenv("PYTHONUNBUFFERED", "1", 1);
    std::setlocale(LC_ALL, "C");
    read_executable_path();
}

std::string plat_executable_path() {
    // A program that never ran the set-up (a test) reads it at the first question.
    if (executable_path.empty()) read_executable_path();
    return executable_path;
}

std::string plat_current_dir() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string plat_real_path(const std::string& path) {
    char buf[PATH_MAX];
    return !path.empty() && realpath(sys_path(path), buf) ? std::string(buf) : std::string();
}

// ---- files and folders ----

PathKind plat_path_kind(const std::string& path) {
    struct stat st{};
    if (path.empty() || stat(sys_path(path), &st) != 0) return PathKind::none;
    if (S_ISREG(st.st_mode)) return PathKind::file;
    if (S_ISDIR(st.st_mode)) return PathKind::dir;
    return PathKind::other;
}

int64_t plat_file_size(const std::string& path) {
    struct stat st{};
    if (stat(sys_path(path), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool plat_read_file_range(const std::string& path, uint64_t offset, size_t count, std::string& out) {
    out.clear();
    if (offset > uint64_t(INT64_MAX)) return false;
    int fd = open(sys_path(path), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) out.resize(count);
    size_t got = 0;
    while (ok && got < count) {
        ssize_t n = pread(fd, &out[got], count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else got += size_t(n);
    }
    close(fd);
    if (!ok) out.clear();
    return ok;
}

bool plat_file_stamp(const std::string& path, FileStamp& out) {
    out = FileStamp{};
    struct stat st{};
    if (stat(sys_path(path), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out.size = static_cast<int64_t>(st.st_size);
    out.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

std::FILE* plat_open_for_writing(const std::string& path) { return std::fopen(sys_path(path), "wbe"); }

PathKind plat_entry_kind(const std::string& path) {
    struct stat st;
    if (lstat(sys_path(path), &st) != 0) return PathKind::none;
    if (S_ISREG(st.st_mode)) return PathKind::file;
    if (S_ISDIR(st.st_mode)) return PathKind::dir;
    return PathKind::other;
}

bool plat_is_link(const std::string& path) {
    struct stat st;
    return lstat(sys_path(path), &st) == 0 && S_ISLNK(st.st_mode);
}

PlatHeldDir::~PlatHeldDir() {
    if (fd >= 0) close(fd);
}

bool plat_hold_dir(const std::string& path, PlatHeldDir& out) {
    if (out.fd >= 0) close(out.fd);
    out.fd = open(sys_path(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return out.fd >= 0;
}

PathKind plat_held_entry_kind(const PlatHeldDir& dir, const std::string& name) {
    struct stat st;
    if (dir.fd < 0 || fstatat(dir.fd, sys_path(name), &st, AT_SYMLINK_NOFOLLOW) != 0) return PathKind::none;
    if (S_ISREG(st.st_mode)) return PathKind::file;
    if (S_ISDIR(st.st_mode)) return PathKind::dir;
    return PathKind::other;
}

bool plat_held_read_file(const PlatHeldDir& dir, const std::string& name, std::string& out, uint64_t max_bytes) {
    out.clear();
    if (dir.fd < 0) return false;
    // Non-blocking: a FIFO in its place must not hang the caller.
    int f = openat(dir.fd, sys_path(name), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) return false;
    struct stat st;
    bool ok = fstat(f, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= max_bytes;
    if (ok) {
        char buf[65536];
        ssize_t n;
        while ((n = read(f, buf, sizeof buf)) != 0) {
            if (n < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            if (out.size() + static_cast<size_t>(n) > max_bytes) {
                ok = false;  // grew while being read
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
    }
    close(f);
    if (!ok) out.clear();
    return ok;
}

bool plat_held_remove_file(const PlatHeldDir& dir, const std::string& name) {
    return dir.fd >= 0 && unlinkat(dir.fd, sys_path(name), 0) == 0;
}

std::vector<std::string> plat_held_list(const PlatHeldDir& dir) {
    std::vector<std::string> names;
    int dup_fd = dir.fd >= 0 ? fcntl(dir.fd, F_DUPFD_CLOEXEC, 0) : -1;
    DIR* d = dup_fd >= 0 ? fdopendir(dup_fd) : nullptr;
    if (!d) {
        if (dup_fd >= 0) close(dup_fd);
        return names;
    }
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names;
}

bool plat_read_file(const std::string& path, std::string& out, uint64_t max_bytes, ReadFailure* why) {
    out.clear();
    ReadFailure ignored = ReadFailure::none;
    ReadFailure& failure = why ? *why : ignored;
    failure = ReadFailure::none;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that never comes.
    int fd = open(sys_path(path), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
        if (lstat(sys_path(path), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char buf[4096];
        ssize_t n = readlink(sys_path(path), buf, sizeof buf - 1);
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
    int fd = open(sys_path(path), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && write_all(fd, data) &&
              ftruncate(fd, static_cast<off_t>(data.size())) == 0 && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    return ok;
}

bool in_my_groups(gid_t gid) {
    if (gid == getegid()) return true;
    gid_t groups[256];
    int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] == gid) return true;
    return false;
}

// The mode bits as they apply to this user, root not excepted.
std::string write_refusal(const struct stat& st) {
    const bool mine = st.st_uid == geteuid();
    const mode_t bit = mine ? S_IWUSR : in_my_groups(st.st_gid) ? S_IWGRP : S_IWOTH;
    if (st.st_mode & bit) return "";
    if (mine) return "is read-only";
    return "belongs to user " + std::to_string(st.st_uid) + " and may not be written by this one";
}

}  // namespace

std::string plat_write_refusal(const std::string& path) {
    const std::string target = resolve_links(path);
    struct stat st{};
    if (target.empty() || lstat(sys_path(target), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    return write_refusal(st);
}

bool plat_write_file_atomic(const std::string& path, const std::string& data, std::string* refusal) {
    if (refusal) refusal->clear();
    const std::string target = resolve_links(path);
    if (target.empty()) return false;
    struct stat old{};
    const bool exists = lstat(sys_path(target), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;
    // A rename would replace what the user may not write, and take another user's file over.
    if (exists) {
        std::string why = write_refusal(old);
        if (!why.empty()) {
            if (refusal) *refusal = why;
            return false;
        }
    }
    if (exists && old.st_uid != geteuid()) return write_in_place(target, data);
    std::string tmp = target + ".tmp-" + std::to_string(getpid());
    int fd = open(sys_path(tmp), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return write_in_place(target, data);
    bool ok = true;
    // The umask took its share of the new file's mode; the old file's mode is what the user chose.
    if (exists && fchmod(fd, old.st_mode & 07777) != 0) ok = false;
    if (ok && !write_all(fd, data)) ok = false;
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(sys_path(tmp), sys_path(target)) != 0) ok = false;
    if (!ok) unlink(sys_path(tmp));
    return ok;
}

bool plat_remove_file(const std::string& path) { return unlink(sys_path(path)) == 0; }

bool plat_remove_empty_dir(const std::string& path) { return rmdir(sys_path(path)) == 0; }

bool plat_rename(const std::string& from, const std::string& to) { return rename(sys_path(from), sys_path(to)) == 0; }

// An open file never keeps a rename from happening here.
bool plat_rename_waiting(const std::string& from, const std::string& to, int, int* retries) {
    if (retries) *retries = 0;
    return plat_rename(from, to);
}

bool plat_create_dirs(const std::string& path) {
    // Each leading part is made in turn: the part before a NUL byte would be made too.
    if (path.empty() || holds_nul(path)) return false;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(sys_path(part), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return plat_path_kind(path) == PathKind::dir;
}

std::vector<std::string> plat_list_dir(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(sys_path(path));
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
    if (existing_dir.empty() || statvfs(sys_path(existing_dir), &st) != 0) return -1.0;
    return static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
}

// ---- single instance ----

bool plat_claim_single_instance() {
    if (instance_lock_fd >= 0 || instance_listen_fd >= 0) return true;
    instance_problem.clear();
    bool taken_by_me = false;
    if (claim_abstract_name(taken_by_me)) return true;
    if (taken_by_me) return false;
    // Another user holds the name: the lock goes into this user's own folder. Without a safe one
    // the launcher runs rather than refuse to start.
    std::string folder = fallback_folder(instance_problem);
    if (folder.empty()) return true;
    int fd = open_lock_file(folder, instance_problem);
    if (fd < 0) return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        close(fd);
        if (code == EWOULDBLOCK) {
            send_raise_request(folder);
            return false;
        }
        instance_problem = folder + "/" + instance_lock_name + ": " + std::strerror(code);
        return true;
    }
    instance_lock_fd = fd;
    start_raise_listener(folder);
    return true;
}

std::string plat_single_instance_problem() { return instance_problem; }

bool plat_take_raise_request() {
    if (instance_listen_fd < 0) return false;
    // Asked every loop pass: a bare accept makes and destroys a socket even when nobody is
    // waiting, which costs an idle launcher more than the rest of its wake-up.
    pollfd waiting{instance_listen_fd, POLLIN, 0};
    if (poll(&waiting, 1, 0) <= 0 || (waiting.revents & POLLIN) == 0) return false;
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

void plat_mark_main_window(void*) {}

// ---- detached starts ----

bool plat_start_self_again(const std::string& exe, std::string& err) { return plat_start_detached({exe}, "", err); }

bool plat_start_detached(const std::vector<std::string>& argv, const std::string& cwd, std::string& err) {
    err.clear();
    if (argv.empty() || argv[0].empty()) {
        err = "no program";
        return false;
    }
    bool nul = holds_nul(cwd);
    for (const std::string& a : argv) nul = nul || holds_nul(a);
    if (nul) {
        errno = EINVAL;
        err = "a NUL byte in the program, an argument or the folder";
        return false;
    }
    // The program is named from the launcher's folder: the start changes into cwd before the
    // exec, where a relative path would name something else.
    std::string program = program_of(argv[0]);
    if (program.empty()) {
        errno = ENOENT;
        err = std::strerror(ENOENT);
        return false;
    }
    ExecArgs a(argv);
    std::string dir = cwd;
    ExecStart e;
    e.program = program.c_str();
    e.argv = a.argv.data();
    e.cwd = dir.c_str();
    e.std_fds[1] = keep_std_fd;
    e.std_fds[2] = keep_std_fd;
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
            e.report_fd = err_pipe[1];
            exec_after_fork(e);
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

// Shows the file selected in the file manager, else opens its folder; when neither works, the
// log says what was tried and why it failed (with no file manager installed nothing else would).
void plat_show_in_folder(const std::string& path) {
    if (holds_nul(path)) {
        log_line("show in folder: the path holds a NUL byte; nothing is shown");
        return;
    }
    std::string full = absolute_path(path);
    size_t cut = full.find_last_of('/');
    std::string folder = cut == std::string::npos ? full : cut == 0 ? std::string("/") : full.substr(0, cut);
    std::thread([full, folder]() {
        std::string why;
        if (program_available("gdbus")) {
            std::vector<std::string> call = {
                "gdbus", "call", "--session", "--timeout", "5",
                "--dest", "org.freedesktop.FileManager1",
                "--object-path", "/org/freedesktop/FileManager1",
                "--method", "org.freedesktop.FileManager1.ShowItems",
                "['" + file_uri(full) + "']", ""};
            std::string said;
            const int code = run_and_wait(call, &said, true);
            if (code == 0) return;
            why = "\"gdbus call ... org.freedesktop.FileManager1.ShowItems\" failed (" + how_it_ended(code, said) + ")";
        } else {
            why = "gdbus is not on PATH";
        }
        if (program_available("xdg-open")) {
            std::string said;
            const int code = run_and_wait({"xdg-open", folder}, &said, true, true);
            if (code == 0) return;
            why += ", and \"xdg-open " + folder + "\" failed (" + how_it_ended(code, said) + ")";
        } else {
            why += ", and xdg-open is not on PATH";
        }
        log_line("show in folder: %s is not shown: %s", full.c_str(), why.c_str());
    }).detach();
}

bool plat_open_url(const std::string& url) {
    if (url.rfind("https://", 0) != 0) return false;
    for (unsigned char c : url) {
        if (c <= ' ' || c == 0x7f) return false;
    }
    if (!program_available("xdg-open")) {
        log_line("open url: %s is not opened: xdg-open is not on PATH", url.c_str());
        return false;
    }
    // Waited for off the interface thread, so that a failure (no browser) reaches the log.
    std::thread([url]() {
        std::string said;
        const int code = run_and_wait({"xdg-open", url}, &said, true, true);
        if (code != 0) log_line("open url: \"xdg-open %s\" failed (%s)", url.c_str(), how_it_ended(code, said).c_str());
    }).detach();
    return true;
}

bool plat_set_window_icons(uint64_t, int*, int*) { return false; }

bool plat_display_available() {
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}

// The window manager draws the title bar.
void plat_set_dark_title_bar(uint64_t) {}

bool plat_folder_chooser_available() { return program_available("zenity"); }

// ---- system facts ----

void* plat_load_library(const char* name, std::string& error) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
        const char* why = dlerror();
        error = why ? why : name;
    }
    return library;
}

void* plat_library_symbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void plat_name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

const char* const plat_python_relative_path = "deps/python/bin/python3";

bool plat_same_path(std::string a, std::string b) {
    for (std::string* p : {&a, &b})
        while (p->size() > 1 && p->back() == '/') p->pop_back();
    return a == b;
}

int plat_cpu_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : static_cast<int>(n);
}

uint64_t plat_ticks_ms() {
    static const auto start = std::chrono::steady_clock::now();
    auto since = std::chrono::steady_clock::now() - start;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool plat_get_env(const char* name, std::string& out) {
    const char* v = std::getenv(name);
    out = v ? v : "";
    return v != nullptr;
}

std::string plat_env(const char* name) {
    std::string v;
    plat_get_env(name, v);
    return v;
}

std::string plat_preferred_language() {
    // As the desktop reports it: LANG first, then the LANGUAGE list; the "C" locale, an
    // encoding (".UTF-8") and a modifier ("@euro") say nothing about the language.
    std::string list;
    for (const char* name : {"LANG", "LANGUAGE"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        if (!list.empty()) list += ':';
        list += v;
    }
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(start, end - start);
        start = end + 1;
        entry = entry.substr(0, entry.find_first_of(".@"));
        if (entry.empty() || entry == "C") continue;
        return entry.substr(0, entry.find('_'));
    }
    return "";
}

void plat_trim_heap() { malloc_trim(0); }

void plat_release_readonly_pages(const void* data, size_t size) {
    if (!data || size == 0) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    // The pages are clean copies of the program file: dropping them loses nothing.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

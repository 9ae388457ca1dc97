// The launcher program copied into a temporary folder of its own and run from there: its
// settings and log files live beside the executable, so every run gets a clean base folder.
#pragma once

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "patience.h"

extern "C" char** environ;

namespace launcher_copy {

namespace fs = std::filesystem;

inline std::string temp_dir(const std::string& tag) {
    std::string tmpl = (fs::temp_directory_path() / (tag + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) lines.push_back(line);
    return lines;
}

// A folder holding a copy of the built program; removed with the object.
struct LauncherDir {
    std::string dir;
    std::string exe;
    LauncherDir() {
        dir = temp_dir("vrnhw-launcher");
        exe = dir + "/varnhollow-launcher";
        const char* bin = std::getenv("VRNHW_LAUNCHER_BIN");
        if (bin && *bin) {
            fs::copy_file(bin, exe, fs::copy_options::overwrite_existing);
            // The helpers that start its tool runs and make its transfers lie beside it, as in
            // the build folder.
            for (const char* name : {"varnhollow-launcher-job", "varnhollow-launcher-http"}) {
                fs::path helper = fs::path(bin).parent_path() / name;
                std::error_code ec;
                if (fs::exists(helper, ec)) fs::copy_file(helper, dir + "/" + name, ec);
            }
        }
    }
    ~LauncherDir() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string log() const { return read_file(dir + "/varnhollow-launcher.log"); }
    std::string previous_log() const { return read_file(dir + "/varnhollow-launcher-previous.log"); }
};

// The display the program tests use: ours, else the shared Xvfb.
inline std::string display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d ? d : ":99";
}

// Starts exe with args; env entries NAME=VALUE replace or add to our environment, entries NAME=
// with nothing after "=" are removed. Output goes to out_path (or /dev/null). Returns the pid.
inline pid_t start(const std::string& exe, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const std::string& out_path = "") {
    std::vector<std::string> argv_s = {exe};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : env)
            if (x.substr(0, x.find('=')) == name) replaced = true;
        if (!replaced) env_s.push_back(entry);
    }
    for (const std::string& x : env)
        if (x.find('=') + 1 < x.size()) env_s.push_back(x);
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string out = out_path.empty() ? "/dev/null" : out_path;
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        execve(argv[0], argv.data(), envp.data());
        const char* why = strerror(errno);
        ssize_t ignored = write(2, why, strlen(why));
        (void)ignored;
        _exit(127);
    }
    return pid;
}

// Waits for the process to end; its exit code (128 + signal), or -999 when it has not ended
// within the patience (it is killed).
inline int wait_exit(pid_t pid, double limit_secs = patience::SECS) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_secs);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return -1;
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -999;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Runs the program to its end (see wait_exit).
inline int run(const std::string& exe, const std::vector<std::string>& args,
               const std::vector<std::string>& env, double limit_secs = patience::SECS,
               const std::string& out_path = "") {
    return wait_exit(start(exe, args, env, out_path), limit_secs);
}
inline int run(const std::string& exe, const std::vector<std::string>& args,
               const std::vector<std::string>& env, const std::string& out_path) {
    return run(exe, args, env, patience::SECS, out_path);
}

// Waits until cond() holds (the patience bounds only a program that never gets there).
template <class F>
inline bool wait_for(F cond, double limit_secs = patience::SECS) {
    return patience::until(cond, limit_secs);
}

// Gone, or a zombie that only waits for its parent.
inline bool process_gone(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return stat.empty() || close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

// The running processes of a program file: a launcher that restarted itself is no child of the
// test's.
inline std::vector<pid_t> processes_of(const std::string& exe) {
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::error_code ec;
        if (fs::equivalent("/proc/" + std::string(e->d_name) + "/exe", exe, ec) && !process_gone(pid))
            out.push_back(pid);
    }
    closedir(proc);
    return out;
}

// Width, height and bits per pixel from a BMP file's header; false when it is none.
inline bool bmp_size(const std::string& path, int& w, int& h, int& bpp) {
    std::string d = read_file(path);
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return false;
    auto le32 = [&](size_t at) {
        return static_cast<int32_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8 |
                                    static_cast<uint8_t>(d[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24);
    };
    w = le32(18);
    h = le32(22);
    if (h < 0) h = -h;
    bpp = static_cast<uint8_t>(d[28]) | static_cast<uint8_t>(d[29]) << 8;
    return true;
}

// Pixels of a BMP file's picture within the rectangle [x0, x1) × [y0, y1) whose colour lies
// within tol of (r, g, b) in every channel; -1 when the file is no 24- or 32-bit BMP.
inline int count_near(const std::string& path, int x0, int y0, int x1, int y1, int r, int g, int b, int tol) {
    std::string d = read_file(path);
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return -1;
    auto le32 = [&](size_t at) {
        return static_cast<int32_t>(static_cast<uint8_t>(d[at]) | static_cast<uint8_t>(d[at + 1]) << 8 |
                                    static_cast<uint8_t>(d[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24);
    };
    const int32_t off = le32(10), w = le32(18), raw_h = le32(22);
    const int bytes = (static_cast<uint8_t>(d[28]) | static_cast<uint8_t>(d[29]) << 8) / 8;
    if (bytes != 3 && bytes != 4) return -1;
    const int32_t h = raw_h < 0 ? -raw_h : raw_h;
    const size_t stride = (static_cast<size_t>(w) * bytes + 3) & ~size_t(3);
    int n = 0;
    for (int y = y0; y < y1 && y < h; ++y)
        for (int x = x0; x < x1 && x < w; ++x) {
            const size_t at = off + static_cast<size_t>(raw_h > 0 ? h - 1 - y : y) * stride + static_cast<size_t>(x) * bytes;
            if (at + 3 > d.size()) return n;
            const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
            if (std::abs(p[2] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[0] - b) <= tol) ++n;
        }
    return n;
}

}  // namespace launcher_copy

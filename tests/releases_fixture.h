// Test helpers for the update client: a temporary folder, a test certificate authority made with
// the openssl command, and the stand-in releases service started on 127.0.0.1.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace relfix {

// mkdtemp replaces the trailing XXXXXX in place, so it needs a writable, nul-terminated copy of
// the template; an empty string means no folder was made.
inline std::string make_temp_dir(const char* tag) {
    std::string tmpl = std::string("/tmp/vrnhw-") + tag + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const char* d = mkdtemp(buf.data());
    return d ? std::string(d) : std::string();
}

inline void remove_tree(const std::string& dir) {
    // Only paths that begin with /tmp/vrnhw- and carry more after it are removed, so the empty
    // result of a failed make_temp_dir never reaches rm -rf.
    if (dir.size() > 12 && dir.rfind("/tmp/vrnhw-", 0) == 0)
        std::system(("rm -rf '" + dir + "'").c_str());
}

inline bool write_file(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
    // False when the file could not be opened or the write failed.
    return bool(f);
}

inline std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline bool path_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// An unset VRNHW_STANDINS falls back to tests/standins, resolved against the current directory.
inline std::string standins_dir() {
    const char* s = std::getenv("VRNHW_STANDINS");
    return s ? s : "tests/standins";
}

// A throw-away certificate authority and a server certificate for 127.0.0.1 signed by it.
struct TestCa {
    std::string dir, ca_pem, cert_pem, key_pem;
    bool ok = false;

    static TestCa make(const std::string& dir) {
        TestCa ca;
        ca.dir = dir;
        ca.ca_pem = dir + "/ca.pem";
        ca.cert_pem = dir + "/server.pem";
        ca.key_pem = dir + "/server.key";
        write_file(dir + "/ext.cnf",
                   "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                   "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
        std::string cmd =
            "cd '" + dir + "' && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
            "-out ca.pem -days 2 -subj /CN=Varnhollow-Test-CA "
            "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key "
            "-out server.csr -subj /CN=127.0.0.1 && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
            "-days 2 -extfile ext.cnf";
        // Output is discarded; ok needs both a zero exit status and server.pem on disk.
        ca.ok = std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0 && path_exists(ca.cert_pem);
        return ca;
    }
};

// The stand-in releases service as a child process; stopped by its destructor.
struct ReleasesService {
    // -1 means no child; stop resets it, so a second stop, including the destructor's, does
    // nothing.
    pid_t pid = -1;
    int port = 0;
    bool https = false;

    ReleasesService() = default;
    // Copying is deleted so that two objects never signal and reap the same child.
    ReleasesService(const ReleasesService&) = delete;
    ReleasesService& operator=(const ReleasesService&) = delete;
    ~ReleasesService() { stop(); }

    // extra: e.g. {"--releases", file, "--files", dir}; cert/key switch HTTPS on.
    bool start(const std::vector<std::string>& extra, const TestCa* tls = nullptr) {
        std::vector<std::string> args = {test_util::python3(), standins_dir() + "/releases_service.py"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (tls) {
            args.push_back("--https");
            args.push_back(tls->cert_pem);
            args.push_back(tls->key_pem);
            https = true;
        }
        // The pipe carries the child's standard output; the service's first line is read as its
        // port.
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            // In the child, standard output goes to the pipe; if execvp fails, _exit(127) leaves
            // without running the test's handlers or destructors.
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        // The parent closes its write end so that the read below sees end of file when the child
        // exits before printing a line.
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return false;
        }
        std::string line;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        close(fds[0]);
        // A first line of "8443" gives port 8443; an empty or non-numeric line gives 0 and start
        // returns false, with any child still stopped later by the destructor.
        port = std::atoi(line.c_str());
        return port > 0;
    }

    std::string base() const {
        return std::string(https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
    }

    // SIGTERM, then waitpid blocks until the child has ended and reaps it.
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int st = 0;
            waitpid(pid, &st, 0);
        }
        pid = -1;
    }
};

}  // namespace relfix

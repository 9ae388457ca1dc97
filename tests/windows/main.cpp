// The Windows test program. Started with one of the helper modes below it is the child that the
// process and single-instance tests start; otherwise it runs the tests.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "foundation/platform.h"
#include "foundation/platform_win32.h"
#include "foundation/wide_text.h"
#include "log_session.h"
#include "window_helper.h"

namespace {

// The arguments as the C runtime split them from the command line.
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int glob, int* startup);

std::vector<std::string> runtime_args() {
    int argc = 0;
    wchar_t** argv = nullptr;
    wchar_t** envp = nullptr;
    int startup = 0;
    std::vector<std::string> out;
    if (__wgetmainargs(&argc, &argv, &envp, 0, &startup) < 0 || !argv) return out;
    for (int i = 0; i < argc; ++i) out.push_back(wide_to_utf8(argv[i]));
    return out;
}

void put(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Starts this program in a helper mode, detached from our pipes: it only leaves through the job.
DWORD start_sleeper() {
    wchar_t self[1024];
    GetModuleFileNameW(nullptr, self, 1024);
    std::wstring line = quote_argument(self) + L" --sleep";
    STARTUPINFOW si;
    ZeroMemory(&si, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return pi.dwProcessId;
}

// Adds a PEM certificate authority to the current user's root store (the test prefix's own),
// so that WinHTTP trusts the stand-in service's certificate.
int trust_ca(const std::string& pem_path) {
    std::string pem;
    if (!plat_read_file(pem_path, pem)) return 2;
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return 3;
    std::string der(size, '\0');
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                              nullptr, nullptr))
        return 3;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store) return 4;
    BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                  size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return added ? 0 : 5;
}

// The helper modes; -1 when the arguments name none.
int helper_mode(const std::vector<std::string>& args) {
    if (args.size() < 2) return -1;
    const std::string& mode = args[1];
    // Bytes as they are: the tests compare exactly what arrives through the pipe.
    _setmode(_fileno(stdout), _O_BINARY);
    if (mode == "--print-args") {
        // Each argument as its length and bytes, so that line ends and spaces show.
        for (size_t i = 2; i < args.size(); ++i) put(std::to_string(args[i].size()) + ":" + args[i] + "\n");
        return 0;
    }
    if (mode == "--cwd-and-args") {
        wchar_t buf[1024];
        DWORD n = GetCurrentDirectoryW(1024, buf);
        put(wide_to_utf8(std::wstring(buf, n)) + "\n");
        for (size_t i = 2; i < args.size(); ++i) put(std::to_string(args[i].size()) + ":" + args[i] + "\n");
        return 0;
    }
    if (mode == "--events") {
        // What a builder tool writes: plain lines, events, a broken event, an answer read from
        // standard input, a last line without its line feed, and an exit code of its own.
        put("plain line\r\n");
        put("{\"ev\": \"progress\", \"done\": 1, \"total\": 4}\n");
        put("{not an event\n");
        char line[256];
        std::string answer = std::fgets(line, sizeof line, stdin) ? line : "";
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
        put("{\"ev\": \"answer\", \"text\": \"" + answer + "\"}\n");
        put("tail");
        return 5;
    }
    if (mode == "--traceback") {
        // A tool that fails says why on standard error, between lines on standard output.
        _setmode(_fileno(stderr), _O_BINARY);
        put("step one\n");
        std::fputs("Traceback (most recent call last):\n  File \"setup.py\", line 1\nValueError: bad dump\n", stderr);
        std::fflush(stderr);
        put("after\n");
        return 1;
    }
    if (mode == "--print-cwd") {
        wchar_t buf[1024];
        DWORD n = GetCurrentDirectoryW(1024, buf);
        put(wide_to_utf8(std::wstring(buf, n)) + "\n");
        return 0;
    }
    if (mode == "--write-cwd" && args.size() > 2) {
        // For a detached start, which has no pipe to answer through.
        wchar_t buf[1024];
        DWORD n = GetCurrentDirectoryW(1024, buf);
        return plat_write_file_atomic(args[2], wide_to_utf8(std::wstring(buf, n))) ? 0 : 1;
    }
    if (mode == "--exit" && args.size() > 2) return std::atoi(args[2].c_str());
    if (mode == "--flood") {
        // 65 MiB of lines, one more MiB than a tool log holds, then a last line.
        const std::string line = std::string(1023, 'x') + "\n";
        std::string block;
        for (int i = 0; i < 64; ++i) block += line;
        for (int i = 0; i < 65 * 16; ++i) std::fwrite(block.data(), 1, block.size(), stdout);
        put("last\n");
        return 0;
    }
    if (mode == "--env" && args.size() > 2) {
        put(plat_env(args[2].c_str()) + "\n");
        return 0;
    }
    if (mode == "--echo") {
        char line[256];
        if (!std::fgets(line, sizeof line, stdin)) return 9;
        put(std::string("got: ") + line);
        return 0;
    }
    if (mode == "--sleep") {
        Sleep(120000);
        return 0;
    }
    if (mode == "--grandchild") {
        // A failed start says why after the 0, for the test's message.
        const DWORD pid = start_sleeper();
        const DWORD error = pid ? 0 : GetLastError();
        put(std::to_string(pid) + (pid ? "" : " (error " + std::to_string(error) + ")") + "\n");
        Sleep(120000);
        return 0;
    }
    if (mode == "--claim") return plat_claim_single_instance() ? 0 : 3;
    if (mode == "--log-session" && args.size() > 2) return log_session(args[2], args.size() > 3 && args[3] == "old-open");
    if (mode == "--log-start" && args.size() > 2) return log_start(args[2]);
    if (mode == "--trust-ca" && args.size() > 2) return trust_ca(args[2]);
    if (mode == "--window" && args.size() > 2) return window_helper(args[2]);
    if (mode == "--resources" && args.size() > 2) return print_program_resources(args[2]);
    return -1;
}

}  // namespace

// A copy of this program started with no arguments (the restart after an update) says how it was
// started: its command line and its current folder, then "end".
int write_start_report(const wchar_t* path) {
    wchar_t cwd[1024];
    DWORD n = GetCurrentDirectoryW(1024, cwd);
    std::string text = wide_to_utf8(GetCommandLineW()) + "\n" + wide_to_utf8(std::wstring(cwd, n)) + "\nend\n";
    return plat_write_file_atomic(wide_to_utf8(path), text) ? 0 : 1;
}

int main(int argc, char** argv) {
    plat_process_init(argv[0]);
    if (const wchar_t* report = _wgetenv(L"VRNHW_WIN_START_REPORT")) return write_start_report(report);
    int helper = helper_mode(runtime_args());
    if (helper >= 0) return helper;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

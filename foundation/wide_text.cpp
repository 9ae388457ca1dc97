// Built for Windows only; the Linux build compiles it empty.
#ifdef _WIN32
#include "foundation/wide_text.h"

#include <windows.h>

#include <climits>

std::wstring utf8_to_wide(const std::string& text) {
    // A NUL byte would end the text there for Windows, and a path would name another file: such a
    // text converts to the empty one, as a failed conversion does.
    if (text.empty() || text.size() > INT_MAX || text.find('\0') != std::string::npos) return std::wstring();
    int size = static_cast<int>(text.size());
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n) != n) return std::wstring();
    return out;
}

std::string wide_to_utf8(const std::wstring& text) {
    if (text.empty() || text.size() > INT_MAX) return std::string();
    int size = static_cast<int>(text.size());
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr) != n)
        return std::string();
    return out;
}
#endif

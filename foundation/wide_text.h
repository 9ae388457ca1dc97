// UTF-8 <-> UTF-16 for the Windows calls: every path and text handed to Windows goes through
// utf8_to_wide, every name that comes back through wide_to_utf8. Windows builds only.
#pragma once

#ifdef _WIN32
#include <string>

// The system conversion (code page 65001, no flags), so malformed bytes become U+FFFD. The
// empty input, a text with a NUL byte (which Windows would read only up to it), or a conversion
// that fails, gives an empty text.
std::wstring utf8_to_wide(const std::string& text);
// The reverse; unpaired surrogates become U+FFFD.
std::string wide_to_utf8(const std::wstring& text);
#endif

// The POSIX locale calls that the JSON reader uses, over the Windows C runtime's own: numbers are
// read with a "C" locale object. The C runtime starts in the "C" locale and the launcher never
// leaves it (plat_process_init sets it again), so switching the thread's locale for printing has
// nothing to do here. Windows builds only.
#pragma once

#ifdef _WIN32
#include <locale.h>
#include <stdlib.h>

typedef _locale_t locale_t;
#ifndef LC_ALL_MASK
#define LC_ALL_MASK 0
#endif

inline locale_t newlocale(int, const char* name, locale_t) { return _create_locale(LC_ALL, name); }
inline double strtod_l(const char* s, char** end, locale_t loc) { return _strtod_l(s, end, loc); }
inline locale_t uselocale(locale_t loc) { return loc; }
#endif

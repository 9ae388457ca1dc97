/*
 * Returns the version defined by the build; without it, compiling stops.
 */
#include "app/build_version.h"

#ifndef LAUNCHER_BUILD_VERSION
#error "LAUNCHER_BUILD_VERSION is set by the build (the project's version)"
#endif

const char* launcher_build_version() { return LAUNCHER_BUILD_VERSION; }

/* Frame times of a program that draws with SDL2, read from outside: preloaded
 * (LD_PRELOAD=libframe_probe.so), it wraps the loop's event wait and the renderer's present
 * and appends one line per call to the file that VRNHW_BENCH_FRAMES names:
 *   "W t" the event wait begins, "R t" it returns, "P t" a present returns,
 * t in seconds of CLOCK_MONOTONIC (the clock of Python's time.monotonic). One pass of the
 * loop is the time from an R to the next W; the frame interval is the time between two Ps.
 * Without VRNHW_BENCH_FRAMES nothing is written. */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static int probe_fd = -2;

static void note(char what) {
    if (probe_fd == -2) {
        const char* path = getenv("VRNHW_BENCH_FRAMES");
        probe_fd = path && *path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (probe_fd < 0) return;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char line[64];
    int n = snprintf(line, sizeof line, "%c %ld.%09ld\n", what, (long)ts.tv_sec, ts.tv_nsec);
    if (write(probe_fd, line, (size_t)n) < 0) probe_fd = -1;
}

int SDL_WaitEventTimeout(SDL_Event* event, int timeout) {
    static int (*real)(SDL_Event*, int);
    if (!real) real = (int (*)(SDL_Event*, int))dlsym(RTLD_NEXT, "SDL_WaitEventTimeout");
    note('W');
    int r = real(event, timeout);
    note('R');
    return r;
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
    static void (*real)(SDL_Renderer*);
    if (!real) real = (void (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    real(renderer);
    note('P');
}

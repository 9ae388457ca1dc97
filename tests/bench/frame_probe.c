/* Frame times of a program that draws with SDL2, read from outside: preloaded
 * (LD_PRELOAD=libframe_probe.so), it wraps the loop's event wait and the renderer's present
 * and notes one line per call for the file that VRNHW_BENCH_FRAMES names:
 *   "W t" the event wait begins, "R t" it returns, "P t" a present returns,
 *   "A t" the window is raised (SDL_RaiseWindow returns),
 *   "S t" a second start sends its request to raise the running launcher's window,
 * t in seconds of CLOCK_MONOTONIC (the clock of Python's time.monotonic). One pass of the
 * loop is the time from an R to the next W; the frame interval is the time between two Ps.
 * The event wait is SDL_WaitEventTimeout, or a poll of the main thread with a timeout outside
 * it (the launcher's own idle wait on the display connection).
 * The lines are kept in memory and written when the program exits: a write per call would
 * cost the measured program more than an idle pass of its own. Without VRNHW_BENCH_FRAMES
 * nothing is noted. */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* Room for far more lines than a benchmark run makes; only the pages written become memory. */
#define PROBE_SPACE ((size_t)1 << 30)

static int probe_state = -2; /* -2 not yet looked at, -1 off, 0 on */
static char* probe_buf;
static size_t probe_used;
static char probe_path[4096];
static __thread int in_sdl_wait;

static void flush_probe(void) {
    if (probe_state != 0 || probe_used == 0) return;
    int fd = open(probe_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (size_t done = 0; done < probe_used;) {
        ssize_t n = write(fd, probe_buf + done, probe_used - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    close(fd);
    probe_used = 0;
}

__attribute__((destructor)) static void probe_exit(void) { flush_probe(); }

static void note(char what) {
    if (probe_state == -2) {
        const char* path = getenv("VRNHW_BENCH_FRAMES");
        probe_state = -1;
        if (path && *path && strlen(path) < sizeof probe_path) {
            void* space = mmap(NULL, PROBE_SPACE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (space != MAP_FAILED) {
                probe_buf = space;
                strcpy(probe_path, path);
                probe_state = 0;
            }
        }
    }
    if (probe_state != 0 || probe_used + 64 > PROBE_SPACE) return;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    probe_used += (size_t)snprintf(probe_buf + probe_used, 64, "%c %ld.%09ld\n", what, (long)ts.tv_sec, ts.tv_nsec);
}

int SDL_WaitEventTimeout(SDL_Event* event, int timeout) {
    static int (*real)(SDL_Event*, int);
    if (!real) real = (int (*)(SDL_Event*, int))dlsym(RTLD_NEXT, "SDL_WaitEventTimeout");
    note('W');
    ++in_sdl_wait;
    int r = real(event, timeout);
    --in_sdl_wait;
    note('R');
    return r;
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
    static int (*real)(struct pollfd*, nfds_t, int);
    if (!real) real = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    /* Only the main thread's waits with a time-out count: libxcb waits for a reply with none. */
    const int wait = timeout > 0 && !in_sdl_wait && syscall(SYS_gettid) == getpid();
    if (wait) note('W');
    int r = real(fds, n, timeout);
    if (wait) note('R');
    return r;
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
    static void (*real)(SDL_Renderer*);
    if (!real) real = (void (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    real(renderer);
    note('P');
}

void SDL_RaiseWindow(SDL_Window* window) {
    static void (*real)(SDL_Window*);
    if (!real) real = (void (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_RaiseWindow");
    real(window);
    note('A');
}

ssize_t send(int fd, const void* buf, size_t len, int flags) {
    static ssize_t (*real)(int, const void*, size_t, int);
    if (!real) real = (ssize_t (*)(int, const void*, size_t, int))dlsym(RTLD_NEXT, "send");
    const int raise_request = len == 6 && memcmp(buf, "raise\n", 6) == 0;
    if (raise_request) note('S');
    return real(fd, buf, len, flags);
}

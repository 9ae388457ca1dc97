// Presenting only what changed. An idle launcher builds its frame 20 times a second (the frame
// also polls every run), but the picture rarely changes: a 64-bit digest of the frame's draw
// data tells whether rendering and presenting it would show anything new, and the loop's next
// event wait follows from what the pass did.
#pragma once

#include <cstdint>

struct ImDrawData;

// Digest of everything that decides the rendered picture: the display rectangle and its
// framebuffer scale, and per draw list the vertex and index buffers and, per command, its clip
// rectangle, texture, offsets, element count and callback. 0 for no draw data.
uint64_t frame_digest(const ImDrawData* data);

// Remembers the digest of the last presented frame and decides whether a new one is presented.
class PresentGate {
public:
    // True when the frame must be rendered and presented: nothing was presented yet, the caller
    // forces it (a window event, smooth motion, the screenshot mode), or the digest differs.
    bool should_present(uint64_t digest, bool forced) const { return forced || !have_last || digest != last; }
    void presented(uint64_t digest) {
        last = digest;
        have_last = true;
    }

private:
    bool have_last = false;
    uint64_t last = 0;
};

// What one pass of the main loop did, for the length of the event wait that follows it.
struct LoopPass {
    bool busy = false;          // the frame asked for quick redraws (held stick, drag, live pad view)
    bool work_waiting = false;  // run output is left over for the next pass
    bool presented = false;     // the pass rendered and presented
    bool built = false;         // the pass built a frame (a resting pass builds none)
};

constexpr int IDLE_WAIT_MS = 50;  // an idle launcher still polls its runs 20 times a second
constexpr int BUSY_WAIT_MS = 1;

// The event wait after a pass, in milliseconds: 1 ms after a busy pass that presented (its
// present waited for the display's refresh) or that left work for the next pass; one refresh
// after a busy pass whose picture had not changed, since a skipped present waits for nothing
// and a 1 ms wait would then spin; 50 ms otherwise. refresh_ms is one refresh of the display.
int loop_wait_ms(const LoopPass& pass, int refresh_ms);

// What a pass knows after its event wait, before it builds a frame.
struct PassStart {
    bool woken = false;     // an event arrived: input, a window event, a background run's wake-up
    bool forced = false;    // the window must be drawn again, or every frame is photographed
    bool held = false;      // a key or button is held down: the interface library repeats it
    bool watching = false;  // the frame shows progress that its polls read with no wake-up (a download)
    int rested = 0;         // passes in a row before this one that built no frame
};

// Every this many passes an idle launcher builds its frame all the same: what the frame reads
// without being woken (the disk's free space, a file changed by another program) still shows
// within half a second.
constexpr int REST_PASSES_MAX = 9;

// Whether the pass may leave the frame unbuilt and wait again: nothing woke it, the last frame
// built was idle and showed nothing new, and no periodic build is due. Building an unchanged
// frame is most of what an idle launcher costs, 20 times a second.
bool pass_may_rest(const LoopPass& last, const PassStart& now);

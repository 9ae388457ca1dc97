// Presenting only what changed. An idle launcher builds its frame 20 times a second (the frame
// also polls every run), but the picture rarely changes: a 64-bit digest of the frame's draw
// data tells whether rendering and presenting it would show anything new.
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

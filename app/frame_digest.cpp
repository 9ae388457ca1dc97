/*
 * Reduces a frame's draw data to one 64-bit value, and turns the flags a main-loop pass records
 * into its next event wait and into whether a pass may skip building its frame. frame_digest feeds
 * the display fields, then per list the counts, buffer bytes and command fields, in that order,
 * into one Digest whose running value h carries from call to call. Digest::bytes takes the CRC-32C
 * path when the processor has it and the four-lane multiply otherwise. have_crc is fixed for the
 * process, so every digest of one run takes the same path.
 */
#include "app/frame_digest.h"

#include <imgui.h>

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <nmmintrin.h>
#define FRAME_DIGEST_CRC 1
#endif

namespace {

#if FRAME_DIGEST_CRC
// The processor's CRC-32C instruction takes 8 bytes a cycle over three independent lanes, a
// fraction of the multiply mix's cost; an idle launcher digests every frame it builds.
__attribute__((target("sse4.2"))) void crc_lanes(const unsigned char* p, size_t size, uint64_t lane[3]) {
    // Each lane's CRC depends only on its own previous value, so the three instructions of a block
    // overlap instead of waiting on one another.
    uint64_t a = lane[0], b = lane[1], c = lane[2];
    size_t i = 0;
    for (; i + 24 <= size; i += 24) {
        uint64_t w0, w1, w2;
        std::memcpy(&w0, p + i, 8);
        std::memcpy(&w1, p + i + 8, 8);
        std::memcpy(&w2, p + i + 16, 8);
        a = _mm_crc32_u64(a, w0);
        b = _mm_crc32_u64(b, w1);
        c = _mm_crc32_u64(c, w2);
    }
    // Whole words left after the 24-byte blocks, at most two, go into lane a alone.
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        a = _mm_crc32_u64(a, w);
    }
    // The last 0 to 7 bytes are zero-padded into one word; the caller mixes in size, so trailing
    // zero bytes still change the digest.
    uint64_t tail = 0;
    if (size > i) std::memcpy(&tail, p + i, size - i);
    lane[0] = a;
    lane[1] = b;
    lane[2] = _mm_crc32_u64(c, tail);
}

// The processor is probed once; the static keeps the answer for every later call.
bool have_crc() {
    static const bool have = __builtin_cpu_supports("sse4.2");
    return have;
}
#endif

// A word-at-a-time mix: the vertex buffers of a full frame run to hundreds of kilobytes, so a
// byte-wise hash would cost more than the frame it saves on a slow machine.
struct Digest {
    uint64_t h = 0x9e3779b97f4a7c15ull;

    // Xor, multiply, then a shift fold that brings the product's high bits down into the low half.
    void word(uint64_t w) {
        h ^= w;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    void bytes(const void* data, size_t size) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
#if FRAME_DIGEST_CRC
        if (have_crc()) {
            // CRC-32C results are 32 bits wide, so each lane starts from 32 bits of h: its two
            // halves, and the low half of h changed by a constant for the third.
            uint64_t lane[3] = {h & 0xffffffffu, h >> 32, (h ^ 0x243f6a8885a308d3ull) & 0xffffffffu};
            crc_lanes(p, size, lane);
            // The first two 32-bit CRCs pack into one word; the third goes in with size in the
            // upper half.
            word(lane[0] | (lane[1] << 32));
            word(lane[2] ^ (static_cast<uint64_t>(size) << 32));
            return;
        }
#endif
        // For 35 bytes: one 32-byte block, no whole word left, then a 3-byte tail.
        size_t i = 0;
        // Four independent lanes: one chain of multiplies would wait on itself at every word.
        uint64_t lane[4] = {h, h ^ 0x243f6a8885a308d3ull, h ^ 0x13198a2e03707344ull, h ^ 0xa4093822299f31d0ull};
        for (; i + 32 <= size; i += 32) {
            for (int k = 0; k < 4; ++k) {
                uint64_t w;
                std::memcpy(&w, p + i + 8 * k, 8);
                lane[k] = (lane[k] ^ w) * 0xff51afd7ed558ccdull;
                lane[k] ^= lane[k] >> 32;
            }
        }
        // The lanes are folded in a fixed order, so a word's position within its block still
        // affects the result.
        for (uint64_t l : lane) word(l);
        for (; i + 8 <= size; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            word(w);
        }
        uint64_t tail = 0;
        if (size > i) std::memcpy(&tail, p + i, size - i);
        // Size shifted to the top byte separates inputs that differ only by trailing zero bytes.
        word(tail ^ (static_cast<uint64_t>(size) << 56));
    }
    // Bit patterns, not values, are mixed: 0.0 and -0.0 give different words.
    void floats(float a, float b) {
        uint32_t x, y;
        std::memcpy(&x, &a, 4);
        std::memcpy(&y, &b, 4);
        word((static_cast<uint64_t>(x) << 32) | y);
    }
    // Spreads the high bits of h down into the low ones before the digest is compared.
    uint64_t finish() const {
        uint64_t x = h;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        x ^= x >> 33;
        return x;
    }
};

}  // namespace

uint64_t frame_digest(const ImDrawData* data) {
    if (!data) return 0;
    Digest d;
    d.word(data->Valid ? 1 : 0);
    d.floats(data->DisplayPos.x, data->DisplayPos.y);
    d.floats(data->DisplaySize.x, data->DisplaySize.y);
    d.floats(data->FramebufferScale.x, data->FramebufferScale.y);
    // Counts go in before their contents, so the same bytes split differently over lists or
    // buffers give different digests.
    d.word(static_cast<uint64_t>(data->CmdListsCount));
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        d.word(static_cast<uint64_t>(list->VtxBuffer.Size));
        d.bytes(list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        d.word(static_cast<uint64_t>(list->IdxBuffer.Size));
        d.bytes(list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        d.word(static_cast<uint64_t>(list->CmdBuffer.Size));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            d.floats(cmd.ClipRect.x, cmd.ClipRect.y);
            d.floats(cmd.ClipRect.z, cmd.ClipRect.w);
            // Texture and callback enter by address, not by what they point to.
            d.word(reinterpret_cast<uintptr_t>(cmd.TextureId));
            d.word((static_cast<uint64_t>(cmd.VtxOffset) << 32) | cmd.IdxOffset);
            d.word(cmd.ElemCount);
            d.word(reinterpret_cast<uintptr_t>(cmd.UserCallback));
            d.word(reinterpret_cast<uintptr_t>(cmd.UserCallbackData));
        }
    }
    return d.finish();
}

// The order matters: waiting work wins over an idle pass, and a busy pass that did not present
// waits one refresh clamped to 1..50 ms, so 16 gives 16, 0 gives 1 and 100 gives 50.
int loop_wait_ms(const LoopPass& pass, int refresh_ms) {
    if (pass.work_waiting) return BUSY_WAIT_MS;
    if (!pass.busy) return IDLE_WAIT_MS;
    if (pass.presented) return BUSY_WAIT_MS;
    return refresh_ms < BUSY_WAIT_MS ? BUSY_WAIT_MS : refresh_ms > IDLE_WAIT_MS ? IDLE_WAIT_MS : refresh_ms;
}

// Any sign of activity refuses the rest, and once rested reaches 9 the pass builds regardless.
// last must describe a pass that built a frame, or no pass rests.
bool pass_may_rest(const LoopPass& last, const PassStart& now) {
    if (now.woken || now.forced || now.held || now.watching || now.rested >= REST_PASSES_MAX) return false;
    return last.built && !last.busy && !last.work_waiting && !last.presented;
}

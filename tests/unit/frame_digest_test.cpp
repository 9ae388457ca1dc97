/*
 * Checks the pieces that decide whether the launcher's loop presents a frame and how long it then
 * waits: a 64-bit digest of ImGui's draw data, a gate that lets through only a first, changed or
 * forced frame, the wait and rest rules that follow a pass, and which SDL events force a repaint.
 * The gate and loop tables feed made-up values straight to the functions, while the fixture draws
 * real frames through the harness and hashes the resulting draw data. The digest tests require
 * that a change in any part of that data (text, texture, or clip rectangle alone) changes the
 * hash.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frame.h"
#include "app/frame_digest.h"
#include "app/style.h"
#include "foundation/i18n.h"
#include "app/screen.h"
#include "app/sdl_compat.h"

#include "ui_harness.h"

namespace {

// Opens the headless harness at scale 1 before each test; a failed open ends the test in SetUp.
class FrameDigest : public ::testing::Test {
protected:
    UiHarness h;
    void SetUp() override { ASSERT_TRUE(h.open(1.0f)); }

    // Draws a window with one text, optionally an image and an own clip rectangle, and returns
    // the digest of the frame's draw data.
    uint64_t digest_of(const std::string& text, ImTextureID image = nullptr, float clip_right = 400.0f) {
        // Each call builds one whole frame, so the digest covers only what this lambda draws plus
        // the harness's own frame.
        h.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(500, 300));
            ImGui::Begin("digest", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::TextUnformatted(text.c_str());
            ImDrawList* dl = ImGui::GetWindowDrawList();
            // Both clip widths used here (400 and 350) lie past the bar's right edge at 300, so
            // the vertices stay the same and only the recorded clip rectangle differs.
            dl->PushClipRect(ImVec2(0, 0), ImVec2(clip_right, 300));
            dl->AddRectFilled(ImVec2(10, 100), ImVec2(300, 120), IM_COL32(200, 10, 10, 255));
            // The image adds a draw command that carries its own texture id.
            if (image) dl->AddImage(image, ImVec2(10, 130), ImVec2(40, 160));
            dl->PopClipRect();
            ImGui::End();
        });
        // Read right after the frame, while the draw data still belongs to it.
        return frame_digest(ImGui::GetDrawData());
    }
};

}  // namespace

// The gate compares each digest with the last one passed to presented(), not with every earlier
// one, so returning to 7 after 8 counts as a change.
TEST(PresentGate, PresentsTheFirstFrameChangesAndForcedFramesOnly) {
    struct Step {
        uint64_t digest;
        bool forced;
        bool presents;
    };
    const Step steps[] = {
        {7, false, true},   // nothing presented yet
        {7, false, false},  // unchanged
        {7, false, false},
        {8, false, true},   // changed
        {8, false, false},
        {8, true, true},    // a window event or smooth motion
        {8, false, false},
        {7, false, true},   // back to an earlier picture is a change too
    };
    PresentGate gate;
    int i = 0;
    for (const Step& s : steps) {
        bool presents = gate.should_present(s.digest, s.forced);
        EXPECT_EQ(presents, s.presents) << "step " << i;
        // Only presented frames are recorded, as in the loop; a skipped frame leaves the gate
        // comparing against the last picture actually shown.
        if (presents) gate.presented(s.digest);
        ++i;
    }
}

// Idle passes wait 50 ms; a busy pass waits one refresh, clamped to at most the idle wait (1000
// gives 50) and to at least 1 ms (0 gives 1), unless it presented or left run output behind, which
// gives 1 ms.
TEST(LoopWait, FollowsWhatThePassDid) {
    struct Case {
        const char* what;
        LoopPass pass;
        int refresh_ms;
        int wait_ms;
    };
    const Case cases[] = {
        {"idle pass", {false, false, false}, 16, 50},
        {"idle pass that presented a change", {false, false, true}, 16, 50},
        {"busy pass that presented: the present waited for the refresh", {true, false, true}, 16, 1},
        {"busy pass with an unchanged picture waits a refresh, not 1 ms", {true, false, false}, 16, 16},
        {"the same on a 144 Hz display", {true, false, false}, 6, 6},
        {"left-over run output: the next pass comes at once", {true, true, false}, 16, 1},
        {"a display reporting nonsense is kept within the idle wait", {true, false, false}, 1000, 50},
        {"no refresh to wait for gives the busy wait", {true, false, false}, 0, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(loop_wait_ms(c.pass, c.refresh_ms), c.wait_ms) << c.what;
}

// A pass may rest only when the last pass built an idle frame that presented nothing and nothing
// new has arrived; the rest counter ends resting once it reaches REST_PASSES_MAX.
TEST(LoopRest, OnlyAQuietPassAfterAnUnchangedIdleFrameRests) {
    struct Case {
        const char* what;
        LoopPass last;
        PassStart now;
        bool rests;
    };
    // Not busy, no leftover output, nothing presented, and a frame was built; a default LoopPass
    // has that last flag false.
    const LoopPass idle{false, false, false, true};
    const Case cases[] = {
        {"nothing happened since an idle frame that showed nothing new", idle, {}, true},
        {"still resting before the periodic build", idle, {false, false, false, false, REST_PASSES_MAX - 1}, true},
        {"the periodic build is due", idle, {false, false, false, false, REST_PASSES_MAX}, false},
        {"an event (input, a run's wake-up)", idle, {true, false, false, false, 0}, false},
        {"a repaint or the screenshot mode", idle, {false, true, false, false, 0}, false},
        {"a held key repeats", idle, {false, false, true, false, 0}, false},
        {"a download's progress is read without a wake-up", idle, {false, false, false, true, 0}, false},
        {"the last frame presented a change: the next may change too", {false, false, true, true}, {}, false},
        {"the last frame was busy", {true, false, false, true}, {}, false},
        {"run output is left over", {false, true, false, true}, {}, false},
        {"no frame was built yet", {}, {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(pass_may_rest(c.last, c.now), c.rests) << c.what;
}

TEST(LoopWait, RendererResetsAndWindowChangesForceARepaint) {
    struct Case {
        const char* what;
        uint32_t type;
        uint8_t window_event;
        bool repaint;
    };
    const Case cases[] = {
        {"render targets reset", SDL_RENDER_TARGETS_RESET, 0, true},
        {"render device reset", SDL_RENDER_DEVICE_RESET, 0, true},
        {"exposed", SDL_WINDOWEVENT, SDL_WINDOWEVENT_EXPOSED, true},
        {"size changed", SDL_WINDOWEVENT, SDL_WINDOWEVENT_SIZE_CHANGED, true},
        {"pointer moved into the window", SDL_WINDOWEVENT, SDL_WINDOWEVENT_ENTER, false},
        {"mouse motion", SDL_MOUSEMOTION, 0, false},
    };
    for (const Case& c : cases) {
        SDL_Event e{};
        e.type = c.type;
        // The window sub-event is set only for window events; other types keep the zero left by
        // e{}.
        if (c.type == SDL_WINDOWEVENT) e.window.event = c.window_event;
        EXPECT_EQ(compat_is_repaint_event(e), c.repaint) << c.what;
    }
}

// One baseline digest compared with variants that each change a single part of the draw data.
TEST_F(FrameDigest, SameDrawingSameDigestAndEveryPartOfTheDrawDataCounts) {
    const uint64_t base = digest_of("Varnhollow");
    EXPECT_EQ(digest_of("Varnhollow"), base);
    // Non-zero, so a real frame never matches the 0 returned for null draw data.
    EXPECT_NE(base, 0u);

    // Two textures of the same size and (undefined, never read) contents.
    SDL_Texture* a = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    SDL_Texture* b = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, 4, 4);
    ASSERT_TRUE(a && b);
    const ImTextureID tex_a = a, tex_b = b;
    const uint64_t with_a = digest_of("Varnhollow", tex_a);
    EXPECT_EQ(digest_of("Varnhollow", tex_a), with_a);

    struct Case {
        const char* what;
        uint64_t digest;
    };
    const Case changed[] = {
        {"one letter of the text", digest_of("Varnhallow")},
        {"an image added", with_a},
        {"only a clip rectangle", digest_of("Varnhollow", nullptr, 350.0f)},
    };
    for (const Case& c : changed) EXPECT_NE(c.digest, base) << c.what;
    // Same geometry with another texture must differ from the first texture's digest.
    EXPECT_NE(digest_of("Varnhollow", tex_b), with_a) << "only the image's texture";
    EXPECT_EQ(frame_digest(nullptr), 0u);
    SDL_DestroyTexture(a);
    SDL_DestroyTexture(b);
}

// The gate only saves work when an idle launcher builds the same draw data pass after pass.
TEST_F(FrameDigest, TheIdleChoiceScreenIsNotPresentedAgain) {
    // Fixed style, screen and language, so consecutive frames can settle into identical draw data.
    apply_launcher_style();
    screen = Screen::choice;
    ui_lang = Language::english;
    PresentGate gate;
    std::vector<bool> presented;
    // Mirrors the loop with no forced frames: present on a changed digest and record it.
    for (int i = 0; i < 8; ++i) {
        h.frame([this] { draw_launcher_frame(h.scale); });
        uint64_t d = frame_digest(ImGui::GetDrawData());
        bool p = gate.should_present(d, false);
        if (p) gate.presented(d);
        presented.push_back(p);
    }
    EXPECT_TRUE(presented[0]);
    // The first frames may still settle (window sizes, the first layout); the last ones must not.
    for (int i = 4; i < 8; ++i) EXPECT_FALSE(presented[i]) << "frame " << i;

    // A changed screen is presented at once.
    ui_lang = Language::russian;
    h.frame([this] { draw_launcher_frame(h.scale); });
    EXPECT_TRUE(gate.should_present(frame_digest(ImGui::GetDrawData()), false));
    ui_lang = Language::english;
}

// The font atlas built ahead on a worker thread is the one load_assets builds: same pixels,
// same fonts, same line heights; built for another scale it is not used.
#include "app/font_prebuild.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui_harness.h"

namespace {

struct AtlasPicture {
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    std::vector<float> sizes, line_heights;
};

AtlasPicture current_atlas() {
    AtlasPicture a;
    unsigned char* p = nullptr;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&p, &a.width, &a.height);
    a.pixels.assign(p, p + static_cast<size_t>(a.width) * a.height * 4);
    for (int i = 0; i < FONT_ROLE_COUNT; ++i) {
        a.sizes.push_back(fonts[i] ? fonts[i]->FontSize : 0.0f);
        a.line_heights.push_back(font_base_size(fonts[i]));
    }
    return a;
}

}  // namespace

TEST(FontPrebuild, TheAtlasBuiltAheadIsTheOneLoadAssetsBuilds) {
    struct Case {
        float built_for, used_at;
    };
    const Case cases[] = {{1.0f, 1.0f}, {1.6f, 1.6f}, {1.6f, 1.0f}};
    for (const Case& c : cases) {
        FontPrebuild prebuild;
        prebuild.start(c.built_for);
        prebuild.wait();
        UiHarness h;
        ASSERT_TRUE(h.open(c.used_at));  // load_assets at the scale in use
        const AtlasPicture own = current_atlas();
        const ImFontAtlas* own_atlas = ImGui::GetIO().Fonts;

        prebuild.load_assets_into(h.renderer, c.used_at);
        const AtlasPicture ahead = current_atlas();
        if (c.built_for == c.used_at) {
            EXPECT_NE(ImGui::GetIO().Fonts, own_atlas) << c.built_for << " not adopted";
        }
        EXPECT_EQ(ahead.width, own.width) << c.built_for << " -> " << c.used_at;
        EXPECT_EQ(ahead.height, own.height);
        EXPECT_TRUE(ahead.pixels == own.pixels) << c.built_for << " -> " << c.used_at;
        EXPECT_EQ(ahead.sizes, own.sizes);
        EXPECT_EQ(ahead.line_heights, own.line_heights);
        EXPECT_EQ(ImGui::GetIO().FontDefault, fonts[font_body]);

        // The adopted atlas draws text like the own one did (a new window shows from its
        // second frame).
        for (int i = 0; i < 2; ++i) h.frame([] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("t", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PushFont(fonts[font_title]);
            ImGui::TextUnformatted("Varnhollow \xe2\x89\x88 \xd0\x96");
            ImGui::PopFont();
            ImGui::End();
        });
        EXPECT_GT(h.count_bright(0, 0, 200, 60), 20);
    }
}

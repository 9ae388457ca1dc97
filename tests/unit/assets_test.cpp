#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <imgui_internal.h>

#include "app/assets.h"
#include "foundation/text_table.h"
#include "ui_harness.h"

namespace {

int texture_width(const TextureAsset& t) {
    int w = 0, h = 0;
    if (!t.texture || SDL_QueryTexture(t.texture, nullptr, nullptr, &w, &h) != 0) return -1;
    return w;
}

// A minimal sfnt header with a "head" and an "hhea" table, for the em correction.
std::string fake_font(uint16_t upem, int16_t asc, int16_t desc, int tables = 2) {
    std::string f(12 + 16 * 2 + 64, '\0');
    auto put16 = [&](size_t at, uint16_t v) { f[at] = char(v >> 8); f[at + 1] = char(v & 255); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, uint16_t(v >> 16)); put16(at + 2, uint16_t(v)); };
    put16(4, uint16_t(tables));
    std::memcpy(&f[12], "head", 4);
    put32(12 + 8, 44);
    std::memcpy(&f[28], "hhea", 4);
    put32(28 + 8, 80);
    put16(44 + 18, upem);
    put16(80 + 4, uint16_t(asc));
    put16(80 + 6, uint16_t(desc));
    return f;
}

}  // namespace

TEST(EmbeddedAssets, TableHoldsEveryAsset) {
    for (const char* name : {"Inter-Regular.otf", "Inter-Medium.otf", "MontserratAlternates-Bold.ttf",
                             "MontserratAlternates-SemiBold.ttf", "l_emblem.png",
                             "l_pattern.png", "l_ic_check.svg", "l_ic_error.svg", "l_ic_folder.svg",
                             "l_ic_warn.svg", "l_ic_chevron.svg"}) {
        const AssetRow* r = find_asset(name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_GT(r->size, 100u) << name;
    }
    // The title and brand cuts of Montserrat Alternates 0.4.1, byte for byte.
    EXPECT_EQ(find_asset("MontserratAlternates-Bold.ttf")->size, 201148u);
    EXPECT_EQ(find_asset("MontserratAlternates-SemiBold.ttf")->size, 200708u);
    EXPECT_EQ(find_asset("Inter-Regular"), nullptr);  // exact names only
    EXPECT_EQ(find_asset(nullptr), nullptr);
    const AssetRow* png = find_asset("l_emblem.png");
    EXPECT_EQ(std::memcmp(png->data, "\x89PNG", 4), 0);
}

TEST(EmbeddedAssets, EmCorrection) {
    const std::string ok = fake_font(2048, 1984, -494);
    EXPECT_NEAR(font_em_factor(reinterpret_cast<const unsigned char*>(ok.data()), ok.size()), 2478.0 / 2048, 1e-6);
    // Malformed: no tables counted, zero units per em, cut short, tiny.
    const std::string none = fake_font(2048, 1984, -494, 0);
    const std::string zero = fake_font(0, 1984, -494);
    const std::string cut = ok.substr(0, 70);
    for (const std::string* s : {&none, &zero, &cut})
        EXPECT_EQ(font_em_factor(reinterpret_cast<const unsigned char*>(s->data()), s->size()), 1.0f);
    EXPECT_EQ(font_em_factor(reinterpret_cast<const unsigned char*>("OTTO"), 4), 1.0f);
    // The real fonts: Inter's ascent + descent is larger than its em.
    const AssetRow* inter = find_asset("Inter-Regular.otf");
    EXPECT_GT(font_em_factor(inter->data, inter->size), 1.05f);
}

TEST(EmbeddedAssets, LoadAtScaleAndRebuild) {
    UiHarness h;
    ASSERT_TRUE(h.open(1.0f));
    for (int i = 0; i < FONT_ROLE_COUNT; ++i) EXPECT_NE(fonts[i], nullptr) << i;
    ASSERT_EQ(loaded_fonts.size(), size_t(FONT_ROLE_COUNT));
    EXPECT_EQ(ImGui::GetIO().FontDefault, fonts[font_body]);
    EXPECT_EQ(font_base_size(fonts[font_title]), 32.0f);
    EXPECT_EQ(font_base_size(fonts[font_small]), 18.0f);
    EXPECT_EQ(font_base_size(nullptr), 20.0f);
    // A font that is not one of ours: 1.3 × its pixel size.
    ImFontAtlas other;
    ImFont* stranger = other.AddFontDefault();
    EXPECT_FLOAT_EQ(font_base_size(stranger), 1.3f * stranger->FontSize);

    EXPECT_EQ(texture_width(textures[tex_emblem]), 80);
    EXPECT_EQ(textures[tex_emblem].width, 40.0f);
    EXPECT_EQ(texture_width(textures[tex_pattern]), 256);
    EXPECT_EQ(texture_width(textures[icon_check]), 16);
    EXPECT_EQ(texture_width(textures[icon_folder]), 24);
    EXPECT_EQ(textures[icon_folder].width, 24.0f);

    h.rescale(1.6f);
    EXPECT_EQ(texture_width(textures[icon_check]), 26);
    EXPECT_EQ(texture_width(textures[icon_chevron]), 26);
    EXPECT_EQ(texture_width(textures[icon_folder]), 38);
    EXPECT_EQ(texture_width(textures[tex_emblem]), 80);
    EXPECT_EQ(textures[icon_check].width, 16.0f);
    EXPECT_EQ(loaded_fonts.size(), size_t(FONT_ROLE_COUNT));
    EXPECT_EQ(font_base_size(fonts[font_title]), 32.0f);
    // The em of the body font is 15 × 1.6 pixels: the atlas size is larger by the correction.
    const AssetRow* inter = find_asset("Inter-Regular.otf");
    EXPECT_NEAR(fonts[font_body]->FontSize, 15 * 1.6f * font_em_factor(inter->data, inter->size), 0.01);
}

TEST(EmbeddedAssets, GlyphsAndTextRender) {
    UiHarness h;
    ASSERT_TRUE(h.open(1.0f));
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
    for (int i = 0; i < FONT_ROLE_COUNT; ++i) {
        ImFont* f = fonts[i];
        for (ImWchar c : {ImWchar('A'), ImWchar(0x0416), ImWchar(0x044F), ImWchar(0x0451)})
            EXPECT_NE(f->FindGlyphNoFallback(c), nullptr) << "font " << i << " char " << c;
        EXPECT_EQ(f->FindGlyphNoFallback(0x4E00), nullptr);  // outside the ranges: the fallback
    }
    for (FontRole r : {font_body, font_body_medium, font_small, font_row, font_control})
        for (ImWchar c : {ImWchar(0x2248), ImWchar(0x2026), ImWchar(0x2014), ImWchar(0x2193), ImWchar(0xE9), ImWchar(0x4E8)})
            EXPECT_NE(fonts[r]->FindGlyphNoFallback(c), nullptr) << "font " << r << " char " << c;
    // The title and brand faces set the interface's own texts only: every character of the text
    // table in both languages is there (a missing one would show as the fallback in a title).
    for (FontRole r : {font_title, font_brand}) {
        for (const TextRow& row : text_rows) {
            for (const char* text : {row.en, row.ru}) {
                for (const char* p = text; p && *p;) {
                    unsigned int c = 0;
                    p += ImTextCharFromUtf8(&c, p, nullptr);
                    if (c >= 0x20) EXPECT_NE(fonts[r]->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                        << "font " << r << " char " << c << " of " << row.key;
                }
            }
        }
    }

    // Text and icons reach the screen: white Cyrillic text, the green of the check icon.
    h.frame([] {
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        dl->AddText(fonts[font_title], fonts[font_title]->FontSize, ImVec2(20, 20), IM_COL32(242, 242, 242, 255),
                    "Подготовка игры");
        dl->AddText(fonts[font_body], fonts[font_body]->FontSize, ImVec2(20, 80), IM_COL32(242, 242, 242, 255),
                    "Нужно ≈ 40 ГБ");
        dl->AddImage(textures[icon_check].texture, ImVec2(20, 120), ImVec2(36, 136));
    });
    EXPECT_GT(h.count_bright(20, 20, 400, 60), 150);
    EXPECT_GT(h.count_bright(20, 80, 300, 100), 60);
    EXPECT_GT(h.count_near(20, 120, 36, 136, 0x40, 0xB3, 0x96, 20), 60);
}

// The icons drawn at build time are exactly what drawing them at run time gives, and a start at
// a common scale takes them from the table (the program's textures come out the same either way).
TEST(EmbeddedAssets, BakedIconsAreTheRunTimeDrawing) {
    ASSERT_NE(baked_icon_table(), nullptr);
    int rows = 0;
    for (const BakedIcon* b = baked_icon_table(); b->asset; ++b, ++rows) {
        SCOPED_TRACE(std::string(b->asset) + " at " + std::to_string(b->size));
        // The logical size is the pixel size at scale 1.
        const TexturePixels drawn = rasterise_svg(b->asset, static_cast<float>(b->size), 1.0f);
        ASSERT_EQ(drawn.width, b->size);
        EXPECT_EQ(std::memcmp(drawn.rgba.data(), b->rgba, drawn.rgba.size()), 0);
    }
    EXPECT_GT(rows, 0);
    for (float scale : {1.0f, 1.6f}) {
        EXPECT_NE(find_baked_icon("l_ic_check.svg", icon_pixel_size(16, scale)), nullptr) << scale;
        EXPECT_NE(find_baked_icon("l_ic_folder.svg", icon_pixel_size(24, scale)), nullptr) << scale;
    }
    EXPECT_EQ(find_baked_icon("l_ic_check.svg", 17), nullptr);
    const TextureSet set = decode_textures(1.0f);
    const unsigned char* baked = find_baked_icon("l_ic_warn.svg", 16);
    ASSERT_EQ(set.slots[icon_warn].rgba.size(), 16u * 16 * 4);
    EXPECT_EQ(std::memcmp(set.slots[icon_warn].rgba.data(), baked, 16 * 16 * 4), 0);
    EXPECT_EQ(set.slots[icon_warn].display_w, 16.0f);
}

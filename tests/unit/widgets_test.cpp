#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "app/assets.h"
#include "app/frame.h"
#include "app/imgui_compat.h"
#include "app/style.h"
#include "app/widgets.h"
#include "foundation/i18n.h"
#include "prepare/game_folder.h"
#include "ui_harness.h"
#include "app/program.h"

namespace {

// A full-window panel like the frame's, with the widgets' drawing context set.
void with_panel(float scale, const std::function<void()>& body) {
    ui_scale = scale;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("panel", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    const ScopedDrawContext on_panel(ImGui::GetWindowDrawList(), ImVec2(0, 0));
    body();
    ImGui::End();
}

bool valid_utf8_end(const std::string& s) {
    // No lead byte left without its continuation bytes.
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

class Widgets : public ::testing::Test {
protected:
    UiHarness h;
    void SetUp() override {
        ASSERT_TRUE(h.open(1.0f));
        apply_launcher_style();
        ui_scale = 1.0f;
        renew_program().frame_state;
        renew_program().binding_capture;
        ImGui::GetIO().Fonts->Build();
    }
};

}  // namespace

TEST_F(Widgets, RichTextLayout) {
    ImFont* f = fonts[font_body];
    std::vector<RichWord> w;
    EXPECT_EQ(layout_rich_text(f, 700, {}, 20, w), 20.0f);
    EXPECT_TRUE(w.empty());

    // A link glued to the word before it and the full stop glued to the link; a run that
    // starts with a space stands one space apart.
    const float S = text_width(f, " ");
    EXPECT_EQ(layout_rich_text(f, 700,
                               {{"see the", COL_MUTED, nullptr}, {"log", COL_TEXT, "https://x"}, {".", COL_MUTED, nullptr},
                                {" next", COL_MUTED, nullptr}},
                               20, w),
              20.0f);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_FLOAT_EQ(w[1].x, w[0].x + w[0].w + S);          // "the" after "see"
    EXPECT_FLOAT_EQ(w[2].x, w[1].x + w[1].w);              // "log" glued to "the"
    EXPECT_FLOAT_EQ(w[3].x, w[2].x + w[2].w);              // "." glued to "log"
    EXPECT_FLOAT_EQ(w[4].x, w[3].x + w[3].w + S);          // " next" keeps its space
    EXPECT_EQ(w[2].run, 1);

    // A word wider than the line stands alone and overflows; the next one wraps.
    EXPECT_EQ(layout_rich_text(f, 40, {{"Подготовкаигры ещё", COL_TEXT, nullptr}}, 17, w), 34.0f);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_GT(w[0].w, 40.0f);
    EXPECT_EQ(w[1].x, 0.0f);
    EXPECT_EQ(w[1].y, 17.0f);
    // Leading, trailing and repeated spaces make no words; a line break belongs to a word.
    EXPECT_EQ(layout_rich_text(f, 700, {{"  a   b\nc  ", COL_TEXT, nullptr}}, 20, w), 20.0f);
    EXPECT_EQ(w.size(), 2u);
}

TEST_F(Widgets, EllipsisFits) {
    ImFont* f = fonts[font_body];
    h.frame([] {});
    // Trailing fit never cuts a Cyrillic letter in half.
    const std::string name = "Очень длинное название мода";
    for (float max : {40.0f, 60.0f, 90.0f, 120.0f}) {
        const std::string t = fit_text_with_ellipsis(f, name, max);
        EXPECT_TRUE(valid_utf8_end(t)) << t;
        EXPECT_EQ(t.substr(t.size() - 3), "...");
        EXPECT_LE(text_width(f, t), max);
    }
    EXPECT_EQ(fit_text_with_ellipsis(f, name, 5), "...");
    EXPECT_EQ(fit_text_with_ellipsis(f, "short", 500), "short");

    // Middle ellipsis: unchanged when it fits; three characters or fewer stay whole; otherwise
    // the beginning and end around "…", at least two characters each.
    bool fits = false;
    EXPECT_EQ(middle_ellipsis(f, "/home/player", 500, &fits), "/home/player");
    EXPECT_TRUE(fits);
    EXPECT_EQ(middle_ellipsis(f, "ЖЖЖ", 3, &fits), "ЖЖЖ");
    EXPECT_FALSE(fits);
    const std::string path = "/home/player/Игры/Wardens of the Mire/extracted";
    const std::string mid = middle_ellipsis(f, path, 200, &fits);
    EXPECT_FALSE(fits);
    EXPECT_NE(mid.find("\xE2\x80\xA6"), std::string::npos);
    EXPECT_LE(text_width(f, mid), 200.0f);
    EXPECT_EQ(mid.substr(0, 6), "/home/");
    EXPECT_EQ(mid.substr(mid.size() - 9), "extracted");
    EXPECT_TRUE(valid_utf8_end(mid));
    EXPECT_EQ(middle_ellipsis(f, path, 1, &fits), "/h\xE2\x80\xA6" "ed");
}

TEST_F(Widgets, PathPiecesWrapAtAnyCharacter) {
    ImFont* f = fonts[font_small];
    h.frame([] {});
    const std::string path = "/home/player/Игры/a-folder-name-that-is-much-much-wider-than-the-line-it-has/Varnhollow-SteamDeck.tar";
    const std::vector<std::string> pieces = break_anywhere(f, path, 180);
    std::string joined;
    for (const std::string& p : pieces) {
        joined += p;
        EXPECT_LE(text_width(f, p), 180.0f) << p;
        EXPECT_TRUE(valid_utf8_end(p)) << p;
    }
    EXPECT_EQ(joined, path);
    ASSERT_GE(pieces.size(), 5u);
    EXPECT_EQ(pieces[0], "/");
    EXPECT_EQ(pieces[1], "home/");
    EXPECT_EQ(pieces[3], "Игры/");
    EXPECT_EQ(pieces.back(), "Varnhollow-SteamDeck.tar");
}

// Where a text with a path in it breaks its lines: at the path's spaces when each of its words
// fits a line, else right after a slash or backslash, and inside a name only when the name alone
// is wider than the line. No line runs past the wrap width, and nothing of the text is lost.
TEST_F(Widgets, PathsInATextBreakAtSpacesOrAfterSeparators) {
    ImFont* f = fonts[font_small];
    h.frame([] {});
    const std::string wide(90, 'w');
    enum Break { at_space, after_separator, separator_or_wide_name };
    const struct {
        std::string path;
        Break where;
    } cases[] = {
        {"/home/player/My Games/Wardens of the Mire/the extracted copy of the game/exefs and romfs", at_space},
        {"D:\\Games\\Wardens-of-the-Mire\\extracted-copy-of-the-game\\exefs-and-romfs\\Varnhollow", after_separator},
        {"/home/player/Games/Wardens-of-the-Mire/extracted-copy-of-the-game/exefs-and-romfs/Varnhollow", after_separator},
        {"D:\\My Games\\" + wide + "\\exefs and romfs", separator_or_wide_name},
    };
    const float wrap = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string before = "Files in ", after = " can go.";
        const std::vector<std::string> pieces = path_pieces(f, c.path, wrap);
        std::vector<TextRun> runs{{before.c_str(), COL_TEXT, nullptr}};
        for (const std::string& p : pieces) runs.push_back({p.c_str(), COL_TEXT, nullptr});
        runs.push_back({after.c_str(), COL_TEXT, nullptr});
        std::string whole;
        std::vector<size_t> run_start;
        for (const TextRun& r : runs) {
            run_start.push_back(whole.size());
            whole += r.text;
        }
        EXPECT_EQ(whole, before + c.path + after);
        std::vector<RichWord> words;
        layout_rich_text(f, wrap, runs, 17, words);
        int breaks = 0;
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_LE(words[i].x + words[i].w, wrap + 0.01f) << "a line runs past the wrap width";
            if (i == 0 || words[i].y == words[i - 1].y) continue;
            ++breaks;
            const size_t end = run_start[size_t(words[i - 1].run)] + words[i - 1].end;  // where the line ended
            const char last = whole[end - 1], next = whole[end];
            const bool separator = last == '/' || last == '\\';
            switch (c.where) {
                case at_space: EXPECT_EQ(next, ' ') << "broken inside a word at " << end; break;
                case after_separator: EXPECT_TRUE(separator || next == ' ') << "broken after '" << last << "'"; break;
                case separator_or_wide_name:
                    EXPECT_TRUE(separator || next == ' ' || (last == 'w' && next == 'w')) << "broken after '" << last << "'";
                    break;
            }
        }
        EXPECT_GE(breaks, 2) << "the text was meant to need several lines";
    }
}

// A number stays on the line of its unit, and the almost-equal sign on the line of its number,
// wherever a text wraps: the disk line of the choice screen, the Steam Deck note with its path,
// a failure's disk figures, the rebuild question; in both languages and at every width.
TEST_F(Widgets, NumbersStayWithTheirUnitsWhereverTheLineBreaks) {
    ImFont* f = fonts[font_small];
    h.frame([] {});
    const std::string path = "/home/player/Games/Varnhollow-0.3.0-linux-x86_64/Varnhollow-SteamDeck.tar";
    for (int lang = 0; lang < 2; ++lang) {
        ui_lang = static_cast<Language>(lang);
        const std::string need = tr_format("need_free", {{"need", "40"}, {"free", "120"}});
        const std::string wait = " " + tr_format("wait_time", {{"lo", "25"}, {"hi", "60"}});
        const std::string carry = tr_format("deck_carry", {{"gb", "0.0"}});
        const std::string before = carry.substr(0, carry.find("{file}")), after = carry.substr(carry.find("{file}") + 6);
        const std::string disk = tr_format("disk_space", {{"need_gb", "40"}, {"drive", "D:"}, {"free_gb", "12"}});
        const std::string full = tr_format("full_q", {{"lo", "25"}, {"hi", "60"}});
        const std::string vram = tr("vram_low.d");
        for (float wrap = 40; wrap <= 700; wrap += 1) {
            std::vector<std::vector<TextRun>> texts = {
                {{need.c_str(), COL_MUTED, nullptr}, {wait.c_str(), COL_TEXT, nullptr}},
                {{disk.c_str(), COL_ERROR, nullptr}},
                {{full.c_str(), COL_TEXT, nullptr}},
                {{vram.c_str(), COL_MUTED, nullptr}},
            };
            const std::vector<std::string> pieces = path_pieces(f, path, wrap);
            std::vector<TextRun> deck{{before.c_str(), COL_TEXT, nullptr}};
            for (const std::string& p : pieces) deck.push_back({p.c_str(), COL_TEXT, nullptr});
            deck.push_back({after.c_str(), COL_TEXT, nullptr});
            texts.push_back(deck);
            for (const std::vector<TextRun>& runs : texts) {
                std::vector<RichWord> words;
                layout_rich_text(f, wrap, runs, 17, words);
                auto text_of = [&](const RichWord& w) { return std::string(runs[size_t(w.run)].text + w.begin, w.end - w.begin); };
                for (size_t i = 1; i < words.size(); ++i) {
                    if (words[i].y == words[i - 1].y) continue;
                    const std::string prev = text_of(words[i - 1]), next = text_of(words[i]);
                    for (const char* unit : {"GB", "\xD0\x93\xD0\x91", "minutes", "\xD0\xBC\xD0\xB8\xD0\xBD"})
                        EXPECT_NE(next.rfind(unit, 0), 0u) << wrap << ": a line begins with its unit: '" << prev << "' / '" << next << "'";
                    EXPECT_FALSE(prev.size() >= 3 && prev.compare(prev.size() - 3, 3, "\xE2\x89\x88") == 0)
                        << wrap << ": a line ends with the almost-equal sign: '" << prev << "'";
                }
            }
        }
    }
    ui_lang = Language::english;
}

// An area counts as under the pointer only once the pointer has moved onto it: one that slides
// under a resting pointer does not, nor one that comes back under it after frames that did not
// look at it (the screen showed something else meanwhile).
TEST_F(Widgets, PointerMovedOntoAnAreaNotAnAreaUnderARestingPointer) {
    const Rect top{100, 100, 200, 40}, low{100, 160, 200, 40};
    const struct {
        const char* what;
        ImVec2 mouse;
        const Rect* area;  // null: this frame does not look at the area
        bool over;
    } steps[] = {
        {"the pointer rests beside the area", {150, 180}, &top, false},
        {"", {150, 180}, &top, false},
        {"the area slides under the resting pointer", {150, 180}, &low, false},
        {"", {150, 180}, &low, false},
        {"the pointer moves on the area", {152, 181}, &low, true},
        {"and rests there", {152, 181}, &low, true},
        {"", {152, 181}, &low, true},
        {"a frame that does not look at it", {152, 181}, nullptr, false},
        {"the area is back under the resting pointer", {152, 181}, &low, false},
        {"", {152, 181}, &low, false},
        {"the pointer moves again", {153, 181}, &low, true},
        {"the pointer leaves", {153, 240}, &low, false},
        {"", {153, 240}, &low, false},
    };
    PointerHover hover;
    h.mouse_override = true;
    for (const auto& st : steps) {
        h.mouse = st.mouse;
        bool over = false;
        h.frame([&] {
            with_panel(1.0f, [&] {
                if (st.area) over = pointer_moved_onto(*st.area, hover);
            });
        });
        EXPECT_EQ(over, st.over) << (&st - steps) << " " << st.what;
    }
    h.mouse_override = false;
}

// A tooltip has its own inner margin and wraps so that it stays inside the window, also for a
// path far wider than the window, at both scales and wherever the mouse is.
TEST_F(Widgets, TooltipsKeepInsideTheWindow) {
    std::string path = "/home/player/Games";
    while (path.size() < 400) path += "/Wardens of the Mire extracted copy";
    for (float scale : {1.0f, 1.6f}) {
        h.rescale(scale);
        auto draw = [&] { with_panel(scale, [&] { draw_fitted_text(fonts[font_body], 200, 700, path, nullptr); }); };
        for (float mx : {60.0f, 400.0f, 740.0f}) {
            h.mouse_override = true;
            h.mouse = ImVec2(mx, 205);
            for (int i = 0; i < 3; ++i) h.frame(draw);
            ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
            ASSERT_NE(tip, nullptr);
            ASSERT_TRUE(tip->Active) << mx;
            EXPECT_GE(tip->WindowPadding.x, 8 * scale);
            EXPECT_GE(tip->WindowPadding.y, 5 * scale);
            EXPECT_GE(tip->Pos.x, 0.0f) << scale << " " << mx;
            EXPECT_LE(tip->Pos.x + tip->Size.x, float(h.width)) << scale << " " << mx;
            EXPECT_GT(tip->Size.y, 3 * fonts[font_body]->FontSize) << "the path wraps";
        }
    }
    h.mouse_override = false;
}

// A text cut at its end (a cheat's reason, a mod's name) shows whole as a tooltip; one that
// fits shows none.
TEST_F(Widgets, CutTextsShowWholeAsTooltip) {
    const std::string reason = "не поддерживается: запись в код, которую порт не может собрать";
    struct Case {
        float max;
        bool tooltip;
    } cases[] = {{120, true}, {2000, false}};
    for (const Case& c : cases) {
        auto draw = [&] { with_panel(1.0f, [&] { draw_text_fit_end(fonts[font_small], Point{440, 200}, COL_MUTED, reason, c.max); }); };
        h.mouse_override = true;
        h.mouse = ImVec2(450, 206);
        for (int i = 0; i < 3; ++i) h.frame(draw);
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        EXPECT_EQ(tip && tip->Active, c.tooltip) << c.max;
    }
    h.mouse_override = false;
}

// A path inside a text breaks at any character and never runs past the wrap width; while it is
// broken over lines or cut, the whole path shows as the text's tooltip.
TEST_F(Widgets, PathInATextWrapsAndShowsWholeAsTooltip) {
    const std::string long_path = "/home/player/" + std::string(150, 'w') + "/exefs-and-romfs";
    struct Case {
        std::string path;
        float max_height;
        bool tooltip;
    } cases[] = {{"/home/player/wotm", 0, false}, {long_path, 0, true}, {long_path, 18, true}};
    float whole_height = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.path.size()) + " " + std::to_string(c.max_height));
        float h_used = 0;
        auto draw = [&] {
            with_panel(1.0f, [&] {
                h_used = draw_text_with_path(fonts[font_small], Point{52, 200}, 300, "Files in ", c.path, " can go.",
                                             COL_TEXT, 17, c.max_height);
            });
        };
        h.mouse_override = true;
        h.mouse = ImVec2(600, 20);
        for (int i = 0; i < 3; ++i) h.frame(draw);
        EXPECT_GT(h.count_bright(52, 195, 352, 200 + h_used), 100);
        EXPECT_EQ(h.count_bright(353, 0, 800, 480), 0) << "the text runs past its column";
        if (c.max_height == 0 && c.tooltip) whole_height = h_used;
        if (c.max_height > 0) EXPECT_LT(h_used, whole_height) << "the path was not cut";
        h.mouse = ImVec2(60, 206);
        for (int i = 0; i < 3; ++i) h.frame(draw);
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        EXPECT_EQ(tip && tip->Active, c.tooltip);
    }
    h.mouse_override = false;
}

TEST_F(Widgets, DropdownPlacement) {
    struct Case {
        float top, height;
        int count;
        float display;
        bool below;
        float h, popup_top;
    };
    const Case cases[] = {
        {408, 48, 3, 480, false, 98, 306},  // the footer's platform list opens upwards
        {100, 32, 3, 480, true, 98, 136},   // room below
        {200, 32, 20, 480, true, 236, 236}, // more room below than above: below, scrolled
        {10, 20, 3, 60, true, 38, 34},      // at least 38 high
    };
    for (const Case& c : cases) {
        const DropdownPlacement p = dropdown_placement(c.top, c.height, c.count, c.display);
        EXPECT_EQ(p.below, c.below) << c.top;
        EXPECT_FLOAT_EQ(p.height, c.h) << c.top;
        EXPECT_FLOAT_EQ(p.top, c.popup_top) << c.top;
    }
}

TEST_F(Widgets, ClicksAndTheirGates) {
    bool clicked = false;
    auto draw = [&] { with_panel(1.0f, [&] { clicked |= draw_button("b", "Prepare the game", Rect{100, 100, 200, 48}, button_green, true); }); };
    h.frame(draw);
    EXPECT_GT(h.count_near(110, 105, 290, 140, 32, 122, 96, 2), 3000);  // green fill
    h.click(200, 124, draw);
    EXPECT_TRUE(clicked);

    clicked = false;
    set_clicks_blocked(true);
    h.click(200, 124, draw);
    EXPECT_FALSE(clicked);
    set_clicks_blocked(false);

    clicked = false;
    h.click(20, 20, draw);  // outside
    EXPECT_FALSE(clicked);

    // Disabled: grey and never clicked.
    bool disabled_click = false;
    auto draw_disabled = [&] { with_panel(1.0f, [&] { disabled_click |= draw_button("b", "Prepare", Rect{100, 100, 200, 48}, button_green, false); }); };
    h.click(200, 124, draw_disabled);
    EXPECT_FALSE(disabled_click);
    EXPECT_GT(h.count_near(110, 105, 290, 140, 46, 46, 46, 2), 3000);
}

TEST_F(Widgets, KeyboardFocusFrame) {
    auto draw = [&] {
        with_panel(1.0f, [&] {
            draw_button("one", "One", Rect{100, 100, 120, 40}, button_dark, true);
            draw_button("two", "Two", Rect{100, 200, 120, 40}, button_dark, true);
        });
    };
    h.frame(draw);
    h.frame(draw);
    h.key(SDL_SCANCODE_DOWN, draw);
    h.key(SDL_SCANCODE_DOWN, draw);
    h.frame(draw);
    // One button carries the focus frame (118, 196, 170) 4 units outside its edge.
    const int one = h.count_near(94, 94, 226, 146, 118, 196, 170, 30);
    const int two = h.count_near(94, 194, 226, 246, 118, 196, 170, 30);
    EXPECT_TRUE((one > 100) != (two > 100)) << one << " " << two;
}

// With the keyboard in the open list, the focused row's frame is whole: the pop-up clips at its
// own edges, so the frame lies inside the row, on every side.
TEST_F(Widgets, DropdownRowFocusFrameIsWhole) {
    const OptionItem items[3] = {{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}};
    bool keys = false;
    auto draw = [&] {
        if (keys) compat_set_nav_cursor_visible(true);  // as the frame does for keys and pads
        with_panel(1.0f, [&] { dropdown("lang", 500, 200, 0, items, 3, 0, nullptr, 32); });
    };
    h.click(450, 200, draw);
    h.frame(draw);
    keys = true;
    h.key(SDL_SCANCODE_DOWN, draw);
    h.key(SDL_SCANCODE_UP, draw);
    h.frame(draw);
    // The pop-up spans x 374..500 from y 220; its first row is 224..254.
    const float left = 500 - std::max(126.0f, text_width(fonts[font_control], "Gamma") + 52);
    auto focus = [&](float x0, float y0, float x1, float y1) { return h.count_near(x0, y0, x1, y1, 118, 196, 170, 30); };
    const int top = focus(left + 10, 220, 490, 230), bottom = focus(left + 10, 248, 490, 258);
    const int left_side = focus(left, 230, left + 8, 248), right_side = focus(492, 230, 500, 248);
    EXPECT_GE(top, 2 * 90) << top;
    EXPECT_GE(bottom, 2 * 90) << bottom;
    EXPECT_GE(left_side, 2 * 14) << left_side;
    EXPECT_GE(right_side, 2 * 14) << right_side;
}

TEST_F(Widgets, SegmentedChoiceAndDropdown) {
    const OptionItem items[3] = {{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}};
    int picked = -2;
    int selected = 0;
    auto draw = [&] {
        with_panel(1.0f, [&] {
            int r = segmented_choice("seg", 700, 100, items, selected);
            if (r != -1) picked = r;
        });
    };
    h.frame(draw);
    // The items from the right edge: Gamma ends at 698.
    const float wg = text_width(fonts[font_control], "Gamma") + 24;
    h.click(698 - wg / 2, 100, draw);
    EXPECT_EQ(picked, 2);
    picked = -2;
    const float left = 700 - (text_width(fonts[font_control], "Alpha") + text_width(fonts[font_control], "Beta") + wg + 72 + 4);
    h.click(left + 10, 100, draw);  // the selected one
    EXPECT_EQ(picked, -2);

    // A drop-down: open it, pick the row already selected, which still counts.
    int dd = -1;
    auto draw_dd = [&] {
        with_panel(1.0f, [&] {
            int r = dropdown("platform", 500, 200, 0, items, 3, 1, nullptr, 32);
            if (r >= 0) dd = r;
        });
    };
    h.click(450, 200, draw_dd);
    h.frame(draw_dd);
    EXPECT_GT(h.count_near(380, 222, 500, 310, 43, 43, 43, 1), 1000);  // the list below the button
    h.click(440, 220 + 4 + 30 + 15, draw_dd);                            // row 1
    EXPECT_EQ(dd, 1);
    h.frame(draw_dd);
    EXPECT_LT(h.count_near(380, 222, 500, 310, 43, 43, 43, 1), 100);  // closed again

    // A list asked to open opens when drawn, and only that once: closed, it stays closed.
    open_dropdown_when_drawn("platform");
    h.frame(draw_dd);
    h.frame(draw_dd);
    EXPECT_GT(h.count_near(380, 222, 500, 310, 43, 43, 43, 1), 1000);
    h.click(20, 20, draw_dd);
    h.frame(draw_dd);
    h.frame(draw_dd);
    EXPECT_LT(h.count_near(380, 222, 500, 310, 43, 43, 43, 1), 100);
}

TEST_F(Widgets, ShoulderNamesAndFooter) {
    SDL_setenv("SteamDeck", "1", 1);
    ShoulderNames n = shoulder_button_names();
    EXPECT_STREQ(n.left, "L1");
    EXPECT_STREQ(n.right, "R1");
    SDL_setenv("SteamDeck", "0", 1);
    n = shoulder_button_names();  // no pad connected
    EXPECT_STREQ(n.left, "L1");

    std::string version;
    auto draw = [&] { with_panel(1.0f, [&] { draw_version_footer(version); }); };
    h.frame(draw);
    EXPECT_EQ(h.count_near(300, 436, 500, 460, 110, 110, 110, 20), 0);
    version = "1.2.0";
    h.frame(draw);
    EXPECT_GT(h.count_near(300, 436, 500, 460, 110, 110, 110, 20), 20);
}

TEST_F(Widgets, ScaledDrawingFollowsTheScale) {
    h.rescale(1.6f);
    ImGui::GetIO().Fonts->Build();
    auto draw = [] { with_panel(1.6f, [] { draw_button("b", "Готово", Rect{100, 100, 200, 48}, button_light, true); }); };
    h.frame(draw);
    // The light button covers (100..300, 100..148) logical = 160..480 × 160..237 pixels.
    EXPECT_GT(h.count_near(102, 102, 298, 146, 236, 236, 236, 2), 18000);
    EXPECT_GT(h.count_near(150, 110, 250, 140, 17, 17, 17, 40), 50);  // the dark label
}

TEST_F(Widgets, CardFillGoesUnderContentOnASplitList) {
    // A white mark drawn first, then a card over the same place: on a list split into channels
    // the card goes to the channel below and the mark stays visible; on a plain list the card
    // is drawn where it is called and covers the mark.
    struct Case {
        bool split;
        bool mark_visible;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        h.frame([&] {
            with_panel(1.0f, [&] {
                ImDrawList* list = draw_list();
                if (c.split) {
                    list->ChannelsSplit(2);
                    list->ChannelsSetCurrent(1);
                }
                fill_rect(Rect{120, 120, 40, 20}, COL_WHITE, 0);
                fill_card(content_band(100, 200), COL_CARD);
                if (c.split) list->ChannelsMerge();
            });
        });
        const int white = h.count_near(122, 122, 158, 138, 255, 255, 255, 2);
        const int card = h.count_near(300, 120, 700, 180, 28, 28, 28, 2);
        EXPECT_GT(card, 20000) << c.split;  // the card spans the content's width
        if (c.mark_visible)
            EXPECT_GT(white, 500) << c.split;
        else
            EXPECT_EQ(white, 0) << c.split;
    }
}

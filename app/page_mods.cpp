#include "app/page_mods.h"

#include <cstdint>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/sdl_compat.h"
#include "app/settings_widgets.h"
#include "app/widgets.h"
#include "foundation/i18n.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "prepare/mods_runs.h"
#include "prepare/play_chain.h"

namespace {

// What a click asked for; carried out after the cards are drawn, since it edits the report
// the cards are drawn from.
struct ModsAction {
    enum Kind { none, move_down, expand, switch_on, cheat } kind = none;
    size_t index = 0;  // display position (move_down) or report index (switch_on)
    std::string text;  // mod name (expand) or cheat id (cheat)
    bool on = false;
};

// Ids follow the mod's report index, not its position; a cheat's id may be of any length.
std::string control_id(size_t i, const std::string& suffix) { return "mod" + std::to_string(i) + suffix; }

float note(ImFont* font, float x, float y, float width, const std::string& text, ImU32 colour) {
    return draw_rich_text(font, x, y, width, {TextRun{text.c_str(), colour, nullptr}}, 17);
}

void draw_header() {
    ImFont* medium = fonts[font_body_medium];
    const std::string folder = tr("mods_folder"), refresh = tr("mods_refresh");
    const float d = text_width(medium, folder) + 34;
    const float e = text_width(medium, refresh) + 34;
    note(fonts[font_small], 52, 84, 748 - d - e - 76, tr("mods_note"), COL_MUTED);
    if (draw_button("mods_refresh", refresh, Rect{748 - d - 8 - e, 80, e, 38}, button_dark,
                    !mods_listing().mods_list_run.live()))
        mods_listing().start_mods_list();
    if (draw_button("mods_folder", folder, Rect{748 - d, 80, d, 38}, button_dark, true)) {
        open_mods_folder(mods_dir_path());
    }
}

// One cheat row at Y (its centre once grown); returns the new Y.
float draw_cheat(const JsonValue& cheat, size_t i, ImU32 title_colour, ModsAction& action, float Y) {
    const std::string kind = json_member_text(cheat, "kind");
    const std::string name = json_member_text(cheat, "name");
    Y += 16;
    if (kind == "heading") {
        ImFont* f = fonts[font_small];
        draw_text_fit_end(f, 68, Y - font_logical_size(f) / 2, COL_MUTED, name, 680);
        return Y + 12;
    }
    const std::string key = cheat_note_key(cheat);
    ImFont* body = fonts[font_body];
    const ImU32 colour = (kind == "restore" || kind == "unsupported") ? COL_DIM : title_colour;
    draw_text_fit_end(body, 68, Y - font_logical_size(body) / 2, colour, name, key.empty() ? 600 : 360);
    if (!key.empty()) {
        ImFont* f = fonts[font_small];
        draw_text_fit_end(f, 440, Y - font_logical_size(f) / 2, COL_MUTED, tr(key), 258);
    }
    if ((kind == "data" || kind == "code") && !json_truthy(json_get(cheat, "master"))) {
        const std::string id = json_member_text(cheat, "id");
        const bool on = cheat_is_on(id);
        if (draw_switch(control_id(i, "_c" + id).c_str(), Y, on)) {
            action.kind = ModsAction::cheat;
            action.text = id;
            action.on = !on;
        }
    }
    return Y + 16;
}

// What a card's height depends on, worked out once per report, scale and language: the
// height of its fact note and of its open cheat list. The page draws only the cards near the
// visible area but places every card, and a thousand notes laid out in every frame would cost
// more than drawing the few cards on view.
struct CardLayout {
    std::string name;
    std::string facts;
    bool problem = false;
    bool has_cheats = false;
    float facts_height = 0;
    float cheats_height = 0;  // the cheat rows, without the 8 below them
};

struct CardLayouts {
    uint64_t revision = UINT64_MAX;
    float scale = 0;
    int32_t lang = -1;
    ImFont* font = nullptr;
    std::vector<CardLayout> cards;  // by report index
};

CardLayouts card_layouts;
// The report index of the card that held the keyboard/gamepad focus in the last frame
// (SIZE_MAX: none). That card is drawn wherever it is, so that the focus stays on an item
// that exists and moves on from where it really is.
size_t focused_card = SIZE_MAX;
size_t cards_drawn = 0;

const std::vector<CardLayout>& layouts() {
    ImFont* small = fonts[font_small];
    CardLayouts& c = card_layouts;
    if (c.revision == mods_view().mods_report_revision && c.scale == ui_scale && c.lang == ui_lang && c.font == small)
        return c.cards;
    c.revision = mods_view().mods_report_revision;
    c.scale = ui_scale;
    c.lang = ui_lang;
    c.font = small;
    c.cards.clear();
    const JsonValue& mods = json_get(mods_view().mods_report, "mods");
    std::vector<RichWord> words;
    for (size_t i = 0; i < mods.items.size() && mods.kind == JSON_ARRAY; ++i) {
        const JsonValue& mod = mods.items[i];
        CardLayout card;
        card.name = json_member_text(mod, "name");
        card.facts = mod_fact_text(mod);
        card.problem = !json_member_text(mod, "problem").empty();
        card.facts_height = layout_rich_text(small, 696, {TextRun{card.facts.c_str(), 0, nullptr}}, 17, words);
        const JsonValue& cheats = json_get(mod, "cheats");
        card.has_cheats = cheats.kind == JSON_ARRAY && !cheats.items.empty();
        if (card.has_cheats)
            for (const JsonValue& cheat : cheats.items)
                card.cheats_height += json_member_text(cheat, "kind") == "heading" ? 28 : 32;
        c.cards.push_back(std::move(card));
    }
    return c.cards;
}

// The bottom of a card that starts at l, added up as draw_mod_card adds it.
float card_bottom(const CardLayout& card, bool expanded, float l) {
    float Y = l + 26 + 20 + card.facts_height + 10;
    if (expanded) {
        if (card.has_cheats) Y += card.cheats_height;
        Y += 8;
    }
    return Y;
}

// The card of the mod at display position k, from l down; returns its bottom.
float draw_mod_card(size_t k, const CardLayout& card, float l, ModsAction& action) {
    const size_t i = static_cast<size_t>(mods_view().mods_display_order[k]);
    const JsonValue& mod = json_at(json_get(mods_view().mods_report, "mods"), i);
    const std::string& name = card.name;
    const JsonValue& cheats = json_get(mod, "cheats");
    const bool has_cheats = card.has_cheats;
    const bool expanded = mod_is_expanded(name);
    const bool enabled = json_truthy(json_get(mod, "enabled"));
    const float M = l + 26;
    ImFont* medium = fonts[font_body_medium];

    const std::string down = tr("mod_down"), up = tr("mod_up");
    const float wd = text_width(medium, down) + 24;
    const float wu = text_width(medium, up) + 24;
    if (draw_button(control_id(i, "_dn").c_str(), down, Rect{694 - wd, M - 15, wd, 30}, button_dark,
                    k + 1 < mods_view().mods_display_order.size())) {
        action.kind = ModsAction::move_down;
        action.index = k;
    }
    float leftmost = 694 - wd - 6 - wu;
    if (draw_button(control_id(i, "_up").c_str(), up, Rect{leftmost, M - 15, wu, 30}, button_dark, k > 0)) {
        action.kind = ModsAction::move_down;
        action.index = k - 1;
    }
    if (has_cheats) {
        const std::string label = expanded ? tr("mod_cheats_hide")
                                           : tr_format("mod_cheats_show", {{"n", std::to_string(cheats.items.size())}});
        const float wc = text_width(medium, label) + 24;
        leftmost -= 6 + wc;
        if (draw_button(control_id(i, "_ch").c_str(), label, Rect{leftmost, M - 15, wc, 30}, button_dark, true)) {
            action.kind = ModsAction::expand;
            action.text = name;
        }
    }
    if (draw_switch(control_id(i, "_on").c_str(), M, enabled)) {
        action.kind = ModsAction::switch_on;
        action.index = i;
    }
    ImFont* row = fonts[font_row];
    const ImU32 title_colour = enabled ? COL_TEXT : COL_DIM;
    draw_text_fit_end(row, 52, M - font_logical_size(row) / 2, title_colour, name, leftmost - 16 - 52);

    float Y = M + 20 + note(fonts[font_small], 52, M + 20, 696, card.facts, card.problem ? COL_ERROR : COL_MUTED) + 10;
    if (expanded) {
        if (has_cheats)
            for (const JsonValue& cheat : cheats.items) Y = draw_cheat(cheat, i, title_colour, action, Y);
        Y += 8;
    }
    draw_card(l, Y);
    return Y;
}

void apply(const ModsAction& action) {
    switch (action.kind) {
        case ModsAction::move_down: move_mod_down(action.index); break;
        case ModsAction::expand: toggle_mod_expanded(action.text); break;
        case ModsAction::switch_on: switch_mod(action.index); break;
        case ModsAction::cheat:
            toggle_cheat(action.text, action.on);
            save_mods_state();
            break;
        case ModsAction::none: break;
    }
}

}  // namespace

int (*mods_folder_opener)(const char* url) = compat_open_url;

size_t mods_page_cards_drawn() { return cards_drawn; }

bool open_mods_folder(const std::string& path) {
    plat_create_dirs(path);
    if (!is_dir(path)) {
        log_line("mods: %s is not a folder, not opened", path.c_str());
        return false;
    }
    return mods_folder_opener(folder_url(path).c_str()) == 0;
}

void draw_mods_page() {
    draw_header();
    if (!mods_listing().mods_report_loaded) {
        ImFont* row = fonts[font_row];
        if (mods_listing().mods_list_failed)
            draw_text(row, 52, 146, COL_ERROR, tr("mods_failed"));
        else
            draw_text(row, 52, 146, COL_MUTED, tr("mods_loading"));
        return;
    }
    if (mods_view().mods_display_order.empty()) {
        const float h = note(fonts[font_small], 52, 152, 696, tr("mods_none"), COL_MUTED);
        draw_card(136, 168 + h);
        return;
    }
    float l = 136;
    if (json_member_text(mods_view().mods_report, "code") == "stale")
        l = 136 + note(fonts[font_small], 52, 136, 696, tr("mods_code_stale"), COL_MUTED) + 12;
    // Every card is placed, but only those within a view's height of the visible area are
    // drawn: a keyboard or gamepad move inside the body may land on any drawn item of it, and
    // no move goes further than a page. Also drawn: the first and the last card (Home, End) and
    // the focused one wherever it is, so that a move starts from where that card really lies.
    const std::vector<CardLayout>& cards = layouts();
    const LogicalSpan view = visible_logical_span();
    const float margin = view.bottom - view.top;
    const size_t focused_before = focused_card;
    focused_card = SIZE_MAX;
    cards_drawn = 0;
    ModsAction action;
    const size_t n = mods_view().mods_display_order.size();
    for (size_t k = 0; k < n; ++k) {
        const size_t i = static_cast<size_t>(mods_view().mods_display_order[k]);
        if (i >= cards.size()) continue;
        const CardLayout& card = cards[i];
        const float bottom = card_bottom(card, mod_is_expanded(card.name), l);
        const bool near = bottom >= view.top - margin && l <= view.bottom + margin;
        if (near || k == 0 || k + 1 == n || i == focused_before) {
            const uint64_t focus_seen = focused_hit_areas();
            draw_mod_card(k, card, l, action);
            ++cards_drawn;
            if (focused_hit_areas() != focus_seen) focused_card = i;
        }
        l = bottom + 8;
    }
    place_end_marker(0, l + 56);
    apply(action);
}

#include "app/page_mods.h"

#include <cstdint>
#include <optional>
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
#include "app/program.h"

namespace {

// The header: the page's note left of the refresh and folder buttons.
constexpr float HEADER_TOP = 80;
constexpr float HEADER_NOTE_TOP = 84;
constexpr float HEADER_BUTTON_H = 38;
constexpr float HEADER_BUTTON_PAD = 34;  // a button's width beyond its label
constexpr float HEADER_BUTTON_GAP = 8;
// What the note leaves free besides the buttons: their gap, the rows' left and a margin.
constexpr float HEADER_NOTE_ROOM = HEADER_BUTTON_GAP + ROW_LEFT + CARD_INSET;
constexpr float NOTE_LINE = 17;
constexpr float NOTE_WRAP = ROW_RIGHT - ROW_LEFT;
// Under the header: the listing's state, or the cards from their top (after the stale note).
constexpr float STATUS_TOP = 146;
constexpr float CARDS_TOP = 136;
constexpr float EMPTY_NOTE_TOP = 152;
constexpr float EMPTY_CARD_BOTTOM = 168;  // with the note's height added
constexpr float STALE_NOTE_GAP = 12;
// A card: the title row (its centre 26 below the card's top) with its switch and buttons,
// the fact note, the open cheat list.
constexpr float CARD_TITLE_MIDDLE = 26;
constexpr float FACTS_BELOW_TITLE = 20;
constexpr float FACTS_BOTTOM_PAD = 10;
constexpr float CHEATS_BOTTOM_PAD = 8;
constexpr float CARD_GAP = 8;
constexpr float LIST_END_PAD = 56;
constexpr float CARD_BUTTON_H = 30;
constexpr float CARD_BUTTON_PAD = 24;
constexpr float CARD_BUTTON_GAP = 6;
constexpr float CARD_BUTTONS_RIGHT = ROW_RIGHT - SWITCH_W - CARD_INSET;
constexpr float TITLE_TO_BUTTONS = 16;
// A cheat row: its centre half a row below the previous one's end; a heading is shorter.
constexpr float CHEAT_HALF_ROW = 16;
constexpr float HEADING_BELOW = 12;
constexpr float CHEAT_LEFT = 68;
constexpr float HEADING_W = 680;
constexpr float CHEAT_NAME_W = 600;
constexpr float CHEAT_NAME_W_WITH_NOTE = 360;
constexpr float CHEAT_NOTE_LEFT = 440;
constexpr float CHEAT_NOTE_W = 258;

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

float note(ImFont* font, Point top_left, float width, const std::string& text, ImU32 colour) {
    return draw_rich_text(font, top_left, width, {TextRun{text.c_str(), colour, nullptr}}, NOTE_LINE);
}

void draw_header() {
    ImFont* medium = fonts[font_body_medium];
    const std::string folder = tr("mods_folder"), refresh = tr("mods_refresh");
    const float d = text_width(medium, folder) + HEADER_BUTTON_PAD;
    const float e = text_width(medium, refresh) + HEADER_BUTTON_PAD;
    note(fonts[font_small], Point{ROW_LEFT, HEADER_NOTE_TOP}, ROW_RIGHT - d - e - HEADER_NOTE_ROOM, tr("mods_note"),
         COL_MUTED);
    if (draw_button("mods_refresh", refresh, Rect{ROW_RIGHT - d - HEADER_BUTTON_GAP - e, HEADER_TOP, e, HEADER_BUTTON_H},
                    button_dark, !program().mods_listing.mods_list_run().live()))
        program().mods_listing.start_mods_list();
    if (draw_button("mods_folder", folder, Rect{ROW_RIGHT - d, HEADER_TOP, d, HEADER_BUTTON_H}, button_dark, true)) {
        open_mods_folder(mods_dir_path(program().context));
    }
}

// One cheat row at Y (its centre once grown); returns the new Y.
float draw_cheat(const JsonValue& cheat, size_t i, ImU32 title_colour, ModsAction& action, float Y) {
    const std::string kind = json_member_text(cheat, "kind");
    const std::string name = json_member_text(cheat, "name");
    Y += CHEAT_HALF_ROW;
    if (kind == "heading") {
        ImFont* f = fonts[font_small];
        draw_text_fit_end(f, Point{CHEAT_LEFT, Y - font_logical_size(f) / 2}, COL_MUTED, name, HEADING_W);
        return Y + HEADING_BELOW;
    }
    const std::string key = cheat_note_key(cheat);
    ImFont* body = fonts[font_body];
    const ImU32 colour = (kind == "restore" || kind == "unsupported") ? COL_DIM : title_colour;
    draw_text_fit_end(body, Point{CHEAT_LEFT, Y - font_logical_size(body) / 2}, colour, name,
                      key.empty() ? CHEAT_NAME_W : CHEAT_NAME_W_WITH_NOTE);
    if (!key.empty()) {
        ImFont* f = fonts[font_small];
        draw_text_fit_end(f, Point{CHEAT_NOTE_LEFT, Y - font_logical_size(f) / 2}, COL_MUTED, tr(key), CHEAT_NOTE_W);
    }
    if ((kind == "data" || kind == "code") && !json_truthy(json_get(cheat, "master"))) {
        const std::string id = json_member_text(cheat, "id");
        const bool on = program().mods_view.cheat_is_on(id);
        if (draw_switch(control_id(i, "_c" + id).c_str(), Y, on)) {
            action.kind = ModsAction::cheat;
            action.text = id;
            action.on = !on;
        }
    }
    return Y + CHEAT_HALF_ROW;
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
    float cheats_height = 0;  // the cheat rows, without the pad below them
};

struct CardLayouts {
    uint64_t revision = UINT64_MAX;
    float scale = 0;
    std::optional<Language> lang;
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
    if (c.revision == program().mods_view.report_revision && c.scale == ui_scale && c.lang == ui_lang &&
        c.font == small)
        return c.cards;
    c.revision = program().mods_view.report_revision;
    c.scale = ui_scale;
    c.lang = ui_lang;
    c.font = small;
    c.cards.clear();
    const JsonValue& mods = json_get(program().mods_view.mods_report, "mods");
    std::vector<RichWord> words;
    for (size_t i = 0; i < mods.items.size() && mods.kind == JSON_ARRAY; ++i) {
        const JsonValue& mod = mods.items[i];
        CardLayout card;
        card.name = json_member_text(mod, "name");
        card.facts = mod_fact_text(mod);
        card.problem = !json_member_text(mod, "problem").empty();
        card.facts_height = layout_rich_text(small, NOTE_WRAP, {TextRun{card.facts.c_str(), 0, nullptr}}, NOTE_LINE, words);
        const JsonValue& cheats = json_get(mod, "cheats");
        card.has_cheats = cheats.kind == JSON_ARRAY && !cheats.items.empty();
        if (card.has_cheats)
            for (const JsonValue& cheat : cheats.items)
                card.cheats_height += json_member_text(cheat, "kind") == "heading" ? CHEAT_HALF_ROW + HEADING_BELOW
                                                                                    : 2 * CHEAT_HALF_ROW;
        c.cards.push_back(std::move(card));
    }
    return c.cards;
}

// The bottom of a card that starts at l, added up as draw_mod_card adds it.
float card_bottom(const CardLayout& card, bool expanded, float l) {
    float Y = l + CARD_TITLE_MIDDLE + FACTS_BELOW_TITLE + card.facts_height + FACTS_BOTTOM_PAD;
    if (expanded) {
        if (card.has_cheats) Y += card.cheats_height;
        Y += CHEATS_BOTTOM_PAD;
    }
    return Y;
}

// The card of the mod at display position k, from l down; returns its bottom.
float draw_mod_card(size_t k, const CardLayout& card, float l, ModsAction& action) {
    const size_t i = static_cast<size_t>(program().mods_view.mods_display_order[k]);
    const JsonValue& mod = json_at(json_get(program().mods_view.mods_report, "mods"), i);
    const std::string& name = card.name;
    const JsonValue& cheats = json_get(mod, "cheats");
    const bool has_cheats = card.has_cheats;
    const bool expanded = program().mods_view.mod_is_expanded(name);
    const bool enabled = json_truthy(json_get(mod, "enabled"));
    const float M = l + CARD_TITLE_MIDDLE;
    ImFont* medium = fonts[font_body_medium];

    const std::string down = tr("mod_down"), up = tr("mod_up");
    const float wd = text_width(medium, down) + CARD_BUTTON_PAD;
    const float wu = text_width(medium, up) + CARD_BUTTON_PAD;
    const float buttons_top = M - CARD_BUTTON_H / 2;
    if (draw_button(control_id(i, "_dn").c_str(), down, Rect{CARD_BUTTONS_RIGHT - wd, buttons_top, wd, CARD_BUTTON_H},
                    button_dark, k + 1 < program().mods_view.mods_display_order.size())) {
        action.kind = ModsAction::move_down;
        action.index = k;
    }
    float leftmost = CARD_BUTTONS_RIGHT - wd - CARD_BUTTON_GAP - wu;
    if (draw_button(control_id(i, "_up").c_str(), up, Rect{leftmost, buttons_top, wu, CARD_BUTTON_H}, button_dark,
                    k > 0)) {
        action.kind = ModsAction::move_down;
        action.index = k - 1;
    }
    if (has_cheats) {
        const std::string label = expanded ? tr("mod_cheats_hide")
                                           : tr_format("mod_cheats_show", {{"n", std::to_string(cheats.items.size())}});
        const float wc = text_width(medium, label) + CARD_BUTTON_PAD;
        leftmost -= CARD_BUTTON_GAP + wc;
        if (draw_button(control_id(i, "_ch").c_str(), label, Rect{leftmost, buttons_top, wc, CARD_BUTTON_H}, button_dark,
                        true)) {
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
    draw_text_fit_end(row, Point{ROW_LEFT, M - font_logical_size(row) / 2}, title_colour, name,
                      leftmost - TITLE_TO_BUTTONS - ROW_LEFT);

    const float facts_top = M + FACTS_BELOW_TITLE;
    float Y = facts_top +
              note(fonts[font_small], Point{ROW_LEFT, facts_top}, NOTE_WRAP, card.facts, card.problem ? COL_ERROR : COL_MUTED) +
              FACTS_BOTTOM_PAD;
    if (expanded) {
        if (has_cheats)
            for (const JsonValue& cheat : cheats.items) Y = draw_cheat(cheat, i, title_colour, action, Y);
        Y += CHEATS_BOTTOM_PAD;
    }
    draw_card(l, Y);
    return Y;
}

void apply(const ModsAction& action) {
    switch (action.kind) {
        case ModsAction::move_down: program().mods_view.move_mod_down(action.index); break;
        case ModsAction::expand: program().mods_view.toggle_mod_expanded(action.text); break;
        case ModsAction::switch_on: program().mods_view.switch_mod(action.index); break;
        case ModsAction::cheat:
            program().mods_view.toggle_cheat(action.text, action.on);
            program().mods_view.save_mods_state();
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
    program().mods_view.poll_mods_list();
    draw_header();
    if (!program().mods_listing.mods_report_loaded()) {
        ImFont* row = fonts[font_row];
        if (program().mods_listing.mods_list_failed())
            draw_text(row, Point{ROW_LEFT, STATUS_TOP}, COL_ERROR, tr("mods_failed"));
        else
            draw_text(row, Point{ROW_LEFT, STATUS_TOP}, COL_MUTED, tr("mods_loading"));
        return;
    }
    if (program().mods_view.mods_display_order.empty()) {
        const float h = note(fonts[font_small], Point{ROW_LEFT, EMPTY_NOTE_TOP}, NOTE_WRAP, tr("mods_none"), COL_MUTED);
        draw_card(CARDS_TOP, EMPTY_CARD_BOTTOM + h);
        return;
    }
    float l = CARDS_TOP;
    if (json_member_text(program().mods_view.mods_report, "code") == "stale")
        l = CARDS_TOP + note(fonts[font_small], Point{ROW_LEFT, CARDS_TOP}, NOTE_WRAP, tr("mods_code_stale"), COL_MUTED) +
            STALE_NOTE_GAP;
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
    const size_t n = program().mods_view.mods_display_order.size();
    for (size_t k = 0; k < n; ++k) {
        const size_t i = static_cast<size_t>(program().mods_view.mods_display_order[k]);
        if (i >= cards.size()) continue;
        const CardLayout& card = cards[i];
        const float bottom = card_bottom(card, program().mods_view.mod_is_expanded(card.name), l);
        const bool near = bottom >= view.top - margin && l <= view.bottom + margin;
        if (near || k == 0 || k + 1 == n || i == focused_before) {
            const uint64_t focus_seen = focused_hit_areas();
            draw_mod_card(k, card, l, action);
            ++cards_drawn;
            if (focused_hit_areas() != focus_seen) focused_card = i;
        }
        l = bottom + CARD_GAP;
    }
    place_end_marker(Point{0, l + LIST_END_PAD});
    apply(action);
}

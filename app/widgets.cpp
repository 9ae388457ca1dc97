/*
 * Draws the launcher's widgets through ImGui in logical units. Each position goes through the
 * current draw context's origin and ui_scale to become pixels. ScopedDrawContext points drawing at
 * another draw list and origin, such as the drop-down's pop-up, and restores the previous context
 * when it ends. Every interactive widget goes through hit_area_framed. It places an invisible
 * navigable button, reports hover, activity and focus, counts focused areas, draws a focus frame,
 * and withholds clicks while set_clicks_blocked is on. The text helpers lay out runs word by word,
 * then draw them, shortening or breaking outside text with ellipses and a tooltip of the full
 * text. dropdown_waiting holds a drop-down's id until that drop-down is next drawn and opens its
 * list.
 */
#include "app/widgets.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "app/assets.h"
#include "app/imgui_compat.h"
#include "foundation/i18n.h"
#include "foundation/platform.h"

// This is pixels per logical unit. Every logical position and length is multiplied by it on the
// way to ImGui.
float ui_scale = 1.0f;

namespace {

// A null list means the current ImGui window's draw list. The origin is the pixel position of
// logical (0, 0).
DrawContext current_context;
// The counter grows by one for each enabled, focused hit area drawn and is never reset here, so
// callers compare its values between points.
uint64_t focused_hit_area_count = 0;
// While this is set, hit areas still take part in ImGui's input but report no click.
bool clicks_blocked = false;
// This holds the id of the drop-down whose list should open the next time it is drawn. That
// drop-down clears it when it opens the list.
std::string dropdown_waiting;

// The widgets' own measures, in logical units.
constexpr float FOCUS_FRAME_OUTSET = 4;  // the focus frame around a hit area
constexpr float FOCUS_FRAME_ROUNDING = 10;
constexpr float FOCUS_FRAME_THICKNESS = 2;
constexpr float BUTTON_ROUNDING = 8;
constexpr float CARD_ROUNDING = 10;
constexpr float TITLE_NOTE_OFFSET = 40;  // from a section title's top to its note's
constexpr float TITLE_NOTE_WRAP = 650;
constexpr float FITTED_TEXT_LEFT = CARD_INNER_LEFT;  // where a fitted single-line text starts
// The drop-down: its automatic width, the chevron's place from the right edge, the list rows.
constexpr float DROPDOWN_LABEL_LEFT = 12;
constexpr float CHEVRON_LEFT = 26;        // from the right edge
constexpr float CHEVRON_RIGHT = 12;
constexpr float CHEVRON_HALF = 7;
constexpr float DROPDOWN_LOW = 32;        // a button this high or lower has the small corners
constexpr float DROPDOWN_ROW_H = 30;
constexpr float DROPDOWN_LIST_PAD = 4;    // around the rows, and between the button and the list
constexpr float DROPDOWN_EDGE_ROOM = 8;   // kept free between the list and the window's edge
constexpr float DROPDOWN_MIN_LIST_H = 38;
// The key cap of the ready screen's tab bar.
constexpr float KEYCAP_TOP = 25;
constexpr float KEYCAP_BOTTOM = 47;
constexpr float KEYCAP_MIN_WIDTH = 22;
constexpr float KEYCAP_PAD = 10;
constexpr float VERSION_FOOTER_TOP = 440;

ImDrawList* dl() { return draw_list(); }

float px_len(float logical) { return logical * ui_scale; }

// The size is in pixels, at the font's own size and with no wrapping. end limits the measure to a
// substring.
ImVec2 measure(ImFont* font, const char* text, const char* end = nullptr) {
    ImFont* f = font_or_default(font);
    return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text, end);
}

// A null url gives false. The prefix comparison is case-sensitive.
bool is_https(const char* url) { return url && std::strncmp(url, "https://", 8) == 0; }

// Byte offsets of the starts of the UTF-8 characters of s.
std::vector<size_t> char_starts(const std::string& s) {
    std::vector<size_t> out;
    // Bytes of the form 10xxxxxx continue a character, and every other byte starts one. For
    // example, "aé" (0x61 0xC3 0xA9) gives {0, 1}.
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
    return out;
}

}  // namespace

// The whole previous context is saved and put back by the destructor, so nested scopes unwind in
// reverse order.
ScopedDrawContext::ScopedDrawContext(ImDrawList* list, ImVec2 origin) : saved_(current_context) {
    current_context.list = list;
    current_context.origin = origin;
}

ScopedDrawContext::~ScopedDrawContext() { current_context = saved_; }

void set_clicks_blocked(bool blocked) { clicks_blocked = blocked; }

void open_dropdown_when_drawn(const std::string& id) { dropdown_waiting = id; }

const std::string& dropdown_to_open() { return dropdown_waiting; }

ImDrawList* draw_list() { return current_context.list ? current_context.list : ImGui::GetWindowDrawList(); }

ImVec2 draw_origin() { return current_context.origin; }

// For example, origin (100, 50), scale 1.5 and logical (10, 20) give pixel (115, 80).
ImVec2 logical_to_pixel(float x, float y) {
    const ImVec2 o = current_context.origin;
    return ImVec2(o.x + x * ui_scale, o.y + y * ui_scale);
}

bool mouse_over_logical(Rect area) {
    // The window must be hovered, which still counts while another item is held, such as during a
    // slider drag. The rectangle test is clipped to the current clip rectangle.
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) return false;
    return ImGui::IsMouseHoveringRect(logical_to_pixel(area.x, area.y), logical_to_pixel(area.right(), area.bottom()),
                                      true);
}

ImFont* font_or_default(ImFont* font) { return font ? font : ImGui::GetFont(); }

// ImGui measures in pixels, so dividing by ui_scale returns logical units.
float text_width(ImFont* font, const char* text) { return measure(font, text).x / ui_scale; }

float font_logical_size(ImFont* font) { return font_or_default(font)->FontSize / ui_scale; }

void draw_text(ImFont* font, Point top_left, ImU32 col, const char* text) {
    ImFont* f = font_or_default(font);
    dl()->AddText(f, f->FontSize, logical_to_pixel(top_left), col, text);
}

void draw_text_centred(ImFont* font, Point top_centre, ImU32 col, const char* text) {
    draw_text(font, Point{top_centre.x - text_width(font, text) / 2, top_centre.y}, col, text);
}

void draw_text_right(ImFont* font, Point top_right, ImU32 col, const char* text) {
    draw_text(font, Point{top_right.x - text_width(font, text), top_right.y}, col, text);
}

void fill_rect(Rect area, ImU32 col, float rounding) {
    dl()->AddRectFilled(logical_to_pixel(area.x, area.y), logical_to_pixel(area.right(), area.bottom()), col,
                        px_len(rounding));
}

// When the draw list is split into channels, the card goes into channel 0 and drawing continues in
// channel 1. A card filled after its rows therefore still lies behind them.
void fill_card(Rect area, ImU32 col) {
    ImDrawList* d = dl();
    const bool split = compat_draw_list_is_split(d);
    if (split) d->ChannelsSetCurrent(0);
    fill_rect(area, col, CARD_ROUNDING);
    if (split) d->ChannelsSetCurrent(1);
}

void draw_texture(int slot, Point top_left) {
    // An out-of-range slot, or a slot with no texture loaded, draws nothing. Otherwise the texture
    // is drawn at the logical size its record holds.
    if (slot < 0 || slot >= TEXTURE_SLOT_COUNT || !textures[slot].texture) return;
    draw_texture_stretched(slot, Rect{top_left.x, top_left.y, textures[slot].width, textures[slot].height});
}

void draw_texture_stretched(int slot, Rect area) {
    if (slot < 0 || slot >= TEXTURE_SLOT_COUNT || !textures[slot].texture) return;
    dl()->AddImage(reinterpret_cast<ImTextureID>(textures[slot].texture), logical_to_pixel(area.x, area.y),
                   logical_to_pixel(area.right(), area.bottom()));
}

std::string option_label(const OptionItem& item) {
    // A null label gives an empty string. A label that is a translation key is translated, and any
    // other label is shown as it is.
    if (!item.label) return std::string();
    return tr_has_key(item.label) ? tr(item.label) : std::string(item.label);
}

LogicalSpan visible_logical_span() {
    // The window's pixel top and bottom are mapped back through the origin. For example, window
    // top 200, origin y 100 and scale 2 give a logical top of 50.
    const float top = ImGui::GetWindowPos().y;
    const float bottom = top + ImGui::GetWindowSize().y;
    const float oy = current_context.origin.y;
    return LogicalSpan{(top - oy) / ui_scale, (bottom - oy) / ui_scale};
}

uint64_t focused_hit_areas() { return focused_hit_area_count; }

void place_end_marker(Point at) {
    // The one-pixel dummy extends the window's content to this point, so scrolling can reach it.
    ImGui::SetCursorScreenPos(logical_to_pixel(at));
    ImGui::Dummy(ImVec2(1, 1));
}

namespace {

// The focus frame: drawn 4 units outside the area, or, when frame_wanted is given, not drawn
// but reported there, for a caller that draws it over its own fill.
bool hit_area_framed(const char* id, Rect area, bool* hovered, bool* active, bool enabled, bool* frame_wanted);

}  // namespace

bool hit_area(const char* id, Rect area, bool* hovered, bool* active, bool enabled) {
    return hit_area_framed(id, area, hovered, active, enabled, nullptr);
}

namespace {

bool hit_area_framed(const char* id, Rect area, bool* hovered, bool* active, bool enabled, bool* frame_wanted) {
    // Placing the cursor at the area's top-left makes the invisible button cover exactly the area.
    ImGui::SetCursorScreenPos(logical_to_pixel(area.top_left()));
    // The pushed id scopes the shared "##hit" label, so areas in one window must have distinct
    // ids.
    ImGui::PushID(id);
    if (!enabled) ImGui::BeginDisabled();
    // ImGui's invisible button does not accept a zero size, so each side is at least one pixel.
    const ImVec2 size(std::max(1.0f, area.w * ui_scale), std::max(1.0f, area.h * ui_scale));
    const bool clicked = compat_nav_invisible_button("##hit", size);
    bool is_hovered = false, is_active = false, focused = false;
    // A disabled area reports no hover, activity or focus. EndDisabled comes before PopID to undo
    // the pushes in reverse order.
    if (enabled) {
        is_hovered = ImGui::IsItemHovered();
        is_active = ImGui::IsItemActive();
        focused = ImGui::IsItemFocused();
        ImGui::PopID();
    } else {
        ImGui::EndDisabled();
        ImGui::PopID();
    }
    if (hovered) *hovered = is_hovered;
    if (active) *active = is_active;
    if (is_hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Only enabled, focused areas count. Callers can tell from the counter whether anything drawn
    // had the focus.
    if (enabled && focused) ++focused_hit_area_count;
    // The frame is drawn only for an enabled, focused area and only while
    // compat_nav_cursor_visible says the navigation cursor is shown.
    const bool frame = enabled && focused && compat_nav_cursor_visible();
    if (frame_wanted)
        *frame_wanted = frame;
    else if (frame)
        dl()->AddRect(logical_to_pixel(area.x - FOCUS_FRAME_OUTSET, area.y - FOCUS_FRAME_OUTSET),
                      logical_to_pixel(area.x + area.w + FOCUS_FRAME_OUTSET, area.y + area.h + FOCUS_FRAME_OUTSET),
                      COL_FOCUS, px_len(FOCUS_FRAME_ROUNDING), 0, px_len(FOCUS_FRAME_THICKNESS));
    // ImGui still sees the click and moves the focus, but the caller is told nothing was clicked
    // while clicks are blocked.
    return clicked && !clicks_blocked;
}

}  // namespace

bool draw_button(const char* id, const char* label, Rect area, int style, bool enabled) {
    bool hovered = false, active = false;
    const bool clicked = hit_area(id, area, &hovered, &active, enabled);
    ImU32 fill;
    ImU32 text = COL_TEXT;
    // A disabled button ignores style and uses a flat dark fill with dim text.
    if (!enabled) {
        fill = IM_COL32(46, 46, 46, 255);
        text = COL_DIM;
    } else if (style == button_green) {
        fill = active ? IM_COL32(27, 104, 82, 255) : hovered ? COL_ACCENT_HOVER : COL_ACCENT;
    } else if (style == button_light) {
        fill = active ? IM_COL32(210, 210, 210, 255) : hovered ? IM_COL32(255, 255, 255, 255) : IM_COL32(236, 236, 236, 255);
        text = COL_DARK_TEXT;
    } else {
        fill = active ? IM_COL32(38, 38, 38, 255) : hovered ? IM_COL32(60, 60, 60, 255) : IM_COL32(46, 46, 46, 255);
    }
    fill_rect(area, fill, BUTTON_ROUNDING);
    ImFont* f = fonts[font_body_medium];
    const ImVec2 size = measure(f, label);
    // The label is centred in both directions. For example, a 200-unit-wide area and an 80-unit
    // label put the text 60 units in.
    draw_text(f, Point{area.x + (area.w - size.x / ui_scale) / 2, area.y + (area.h - size.y / ui_scale) / 2}, text,
              label);
    return clicked;
}

float draw_section_title(float y, const char* title, const char* note) {
    ImFont* t = fonts[font_title];
    // The title is centred vertically in a line of the font's base size.
    const float line = font_base_size(t);
    draw_text(t, Point{CONTENT_LEFT, y + (line - font_logical_size(t)) / 2}, COL_TEXT, title);
    // Without a note, the function returns the title's bottom. With one, it returns the bottom of
    // the wrapped note.
    if (!note) return y + line;
    ImFont* b = fonts[font_body];
    // Kept, so that a title drawn every frame does not make a list every frame.
    static std::vector<TextRun> runs(1);
    runs[0] = TextRun{note, COL_MUTED, nullptr};
    const float h = draw_rich_text(b, Point{CONTENT_LEFT, y + TITLE_NOTE_OFFSET}, TITLE_NOTE_WRAP, runs,
                                   font_base_size(b));
    return y + TITLE_NOTE_OFFSET + h;
}

float layout_rich_text(ImFont* font, float wrap_width, const std::vector<TextRun>& runs, float L,
                       std::vector<RichWord>& words) {
    words.clear();
    // No runs still take up one line height.
    if (runs.empty()) return L;
    ImFont* f = font_or_default(font);
    // S is the width of one space, used as the gap between words.
    const float S = text_width(f, " ");
    float cx = 0, cy = 0;
    bool prev_ended_space = false;
    for (size_t r = 0; r < runs.size(); ++r) {
        const char* text = runs[r].text ? runs[r].text : "";
        const size_t len = std::strlen(text);
        const bool begins_space = len > 0 && text[0] == ' ';
        const bool ends_space = len > 0 && text[len - 1] == ' ';
        bool first = true;
        // Words are the stretches between spaces. Any number of spaces in a row collapses to one
        // gap.
        for (size_t i = 0; i < len;) {
            if (text[i] == ' ') {
                ++i;
                continue;
            }
            const size_t b = i;
            while (i < len && text[i] != ' ') ++i;
            const float w = measure(f, text + b, text + i).x / ui_scale;
            float g = 0;
            // The first word of a run gets no gap when neither side of the run boundary has a
            // space, so adjacent runs join into one word. A word at the start of a line gets no
            // gap either.
            if (cx > 0) g = (first && !begins_space && !prev_ended_space) ? 0 : S;
            // A line wraps only when it already holds a word. A word wider than the line therefore
            // sits alone on its line and overflows.
            if (cx > 0 && cx + g + w > wrap_width) {
                cy += L;
                cx = 0;
                g = 0;
            }
            // Each word records its run, its byte range in that run, and its position and width.
            words.push_back(RichWord{static_cast<int>(r), b, i, cx + g, cy, w});
            cx += g + w;
            first = false;
        }
        prev_ended_space = ends_space;
    }
    // The height is one line plus the offset of the last line. For example, three lines of 17 give
    // 17 + 34 = 51.
    return L + cy;
}

float draw_rich_text(ImFont* font, Point top_left, float wrap_width, const std::vector<TextRun>& runs,
                     float line_height) {
    const float x = top_left.x, y = top_left.y;
    ImFont* f = font_or_default(font);
    // A line height of zero or less falls back to the font's base size.
    const float L = line_height > 0 ? line_height : font_base_size(font);
    static std::vector<RichWord> words;  // kept: the interface thread lays out text every frame
    const float height = layout_rich_text(font, wrap_width, runs, L, words);
    // glyph_top centres the glyphs vertically within each line.
    const float glyph_top = (L - font_logical_size(f)) / 2;
    for (size_t r = 0; r < runs.size(); ++r) {
        const TextRun& run = runs[r];
        bool link_hovered = false;
        // Hovering any word of a link run lights the whole run, including its words on other
        // lines.
        if (run.link) {
            for (const RichWord& wd : words)
                if (wd.run == static_cast<int>(r) && mouse_over_logical(Rect{x + wd.x, y + wd.y, wd.w, L}))
                    link_hovered = true;
        }
        for (const RichWord& wd : words) {
            if (wd.run != static_cast<int>(r)) continue;
            const ImVec2 at = logical_to_pixel(x + wd.x, y + wd.y + glyph_top);
            dl()->AddText(f, f->FontSize, at, run.colour, run.text + wd.begin, run.text + wd.end);
            if (link_hovered) {
                // The underline runs 1.5 units below the baseline, which is found from the font's
                // ascent.
                const float base = y + wd.y + glyph_top + f->Ascent / ui_scale + 1.5f;
                dl()->AddLine(logical_to_pixel(x + wd.x, base), logical_to_pixel(x + wd.x + wd.w, base), run.colour,
                              px_len(1));
            }
        }
        if (link_hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            // Links can come from outside (release pages): only https addresses are opened.
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && is_https(run.link)) plat_open_url(run.link);
        }
    }
    return height;
}

// The text is split by whole UTF-8 characters, so a multi-byte character is never cut. A piece
// ends after each slash or backslash, or before a character that would overflow. For example,
// "ab/cd" gives "ab/" and "cd".
std::vector<std::string> break_anywhere(ImFont* font, const std::string& text, float max_width) {
    std::vector<std::string> pieces;
    const std::vector<size_t> starts = char_starts(text);
    std::string piece;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        const std::string ch = text.substr(starts[i], end - starts[i]);
        // A name wider than the line is cut where the line ends.
        if (!piece.empty() && text_width(font, piece + ch) > max_width) {
            // The check that the piece is not empty keeps at least one character in each piece,
            // even a character wider than max_width.
            pieces.push_back(piece);
            piece.clear();
        }
        piece += ch;
        if (ch == "/" || ch == "\\") {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

std::vector<std::string> path_pieces(ImFont* font, const std::string& path, float max_width) {
    // A path whose every word fits a line wraps at its spaces like any text.
    bool fits = true;
    // The path is split at spaces. A path with no space is one word, and at = end + 1 steps past
    // each space.
    for (size_t at = 0; fits && at < path.size();) {
        const size_t end = std::min(path.find(' ', at), path.size());
        fits = text_width(font, path.substr(at, end - at)) <= max_width;
        at = end + 1;
    }
    // A path that fits is kept whole, so the layout wraps it at its spaces.
    return fits ? std::vector<std::string>{path} : break_anywhere(font, path, max_width);
}

std::vector<std::string> break_long_words(ImFont* font, const std::string& text, float max_width) {
    std::vector<std::string> pieces;
    std::string plain;  // words that fit, with the spaces between them
    for (size_t at = 0; at < text.size();) {
        const size_t word_end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, word_end - at);
        // A word wider than the line is broken into pieces. The fitting text gathered so far is
        // emitted first to keep the order.
        if (!word.empty() && text_width(font, word) > max_width) {
            if (!plain.empty()) pieces.push_back(plain);
            plain.clear();
            for (std::string& p : break_anywhere(font, word, max_width)) pieces.push_back(std::move(p));
        } else {
            plain += word;
        }
        // Each space stays with the text that follows it. After a broken word, the next piece
        // therefore begins with a space and gets a gap, while the broken pieces join with no gap
        // yet may wrap between them.
        if (word_end < text.size()) plain += ' ';
        at = word_end + 1;
    }
    if (!plain.empty()) pieces.push_back(plain);
    return pieces;
}

float draw_text_breaking_long_words(ImFont* font, Point top_left, float wrap_width, const std::string& text, ImU32 col,
                                    float line_height) {
    const std::vector<std::string> pieces = break_long_words(font, text, wrap_width);
    std::vector<TextRun> runs;
    // Each piece is its own run, so lines can break between pieces. The runs point into pieces,
    // which lives until drawing ends.
    for (const std::string& p : pieces) runs.push_back({p.c_str(), col, nullptr});
    return draw_rich_text(font, top_left, wrap_width, runs, line_height);
}

float draw_text_with_path(ImFont* font, Point top_left, float wrap_width, const std::string& before,
                          const std::string& path, const std::string& after, ImU32 col, float line_height,
                          float max_height) {
    const float L = line_height > 0 ? line_height : font_base_size(font);
    std::vector<std::string> pieces = path_pieces(font, path, wrap_width);
    // Run 0 is the text before, runs 1 to n are the path's pieces, and the last run is the text
    // after. Their pointers refer to strings that outlive the drawing.
    auto runs_of = [&](const std::vector<std::string>& middle) {
        std::vector<TextRun> runs{{before.c_str(), col, nullptr}};
        for (const std::string& p : middle) runs.push_back({p.c_str(), col, nullptr});
        runs.push_back({after.c_str(), col, nullptr});
        return runs;
    };
    std::vector<TextRun> runs = runs_of(pieces);
    std::vector<RichWord> words;
    bool cut = false;
    // When a positive max_height is exceeded, the path is replaced by one middle-shortened piece
    // that fits the wrap width.
    if (max_height > 0 && layout_rich_text(font, wrap_width, runs, L, words) > max_height) {
        pieces = {middle_ellipsis(font, path, wrap_width, nullptr)};
        runs = runs_of(pieces);
        cut = true;
    }
    layout_rich_text(font, wrap_width, runs, L, words);
    // The path's runs lie between the text before and the text after it.
    bool broken = false;
    // The path counts as broken when its runs' words lie on more than one line.
    float path_line = -1;
    for (const RichWord& w : words) {
        if (w.run < 1 || w.run > static_cast<int>(pieces.size())) continue;
        if (path_line < 0) path_line = w.y;
        if (w.y != path_line) broken = true;
    }
    const float h = draw_rich_text(font, top_left, wrap_width, runs, L);
    // The full path appears as a tooltip only when it was shortened or spread over lines.
    if ((cut || broken) && mouse_over_logical(Rect{top_left.x, top_left.y, wrap_width, h})) show_tooltip(path);
    return h;
}

bool pointer_moved_onto(Rect area, PointerHover& hover) {
    const int now = ImGui::GetFrameCount();
    // A hover starts only when the pointer moves, so an area that appears under a still pointer is
    // not hovered. Once hovered, the area stays hovered while the pointer rests on it in
    // consecutive frames. A skipped frame ends the hover.
    const bool stayed = hover.over && hover.frame == now - 1;
    const ImVec2 moved = ImGui::GetIO().MouseDelta;
    hover.over = mouse_over_logical(area) && (stayed || moved.x != 0.0f || moved.y != 0.0f);
    hover.frame = now;
    return hover.over;
}

float tooltip_wrap_width_px() {
    // At most 520 logical units wide, and never wider than the window less the tooltip's
    // padding and a margin on both sides.
    const float pad = 10 * ui_scale, margin = 8 * ui_scale;
    // For example, a 1280-pixel display at scale 1 leaves 1244 pixels, so 520 is used. The width
    // is never below 40 units.
    const float room = ImGui::GetIO().DisplaySize.x - 2 * (pad + margin);
    return std::max(40 * ui_scale, std::min(520 * ui_scale, room));
}

void begin_tooltip() {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10 * ui_scale, 7 * ui_scale));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * ui_scale, 3 * ui_scale));
    ImGui::BeginTooltip();
    // The wrap position is measured from the tooltip's cursor x.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + tooltip_wrap_width_px());
}

void end_tooltip() {
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    // The two style variables pushed by begin_tooltip are popped here, so every begin_tooltip
    // needs one end_tooltip.
    ImGui::PopStyleVar(2);
}

void show_tooltip(const std::string& text) {
    begin_tooltip();
    ImGui::TextUnformatted(text.c_str());
    end_tooltip();
}

std::string middle_ellipsis(ImFont* font, const std::string& text, float max_width, bool* fits) {
    const bool ok = text_width(font, text) <= max_width;
    if (fits) *fits = ok;
    if (ok) return text;
    const std::vector<size_t> starts = char_starts(text);
    const size_t n = starts.size();
    // Text of three characters or fewer is returned unchanged, even when too wide.
    if (n <= 3) return text;
    std::string candidate;
    // k characters are kept from each end around the inserted mark, from half the text down to 2,
    // and the first candidate that fits is used. For example, 10 characters with k = 4 keep 4 +
    // mark + 4.
    for (size_t k = n / 2; k >= 2; --k) {
        candidate = text.substr(0, starts[k]) + "\xE2\x80\xA6" + text.substr(starts[n - k]);
        if (text_width(font, candidate) <= max_width) break;
    }
    return candidate;  // the k = 2 candidate when none fits
}

void draw_fitted_text(ImFont* font, float y, float max_width, const std::string& raw, float* out_width) {
    // A path or name from outside, on its one line.
    const std::string text = one_line(raw);
    bool fits = true;
    const std::string shown = middle_ellipsis(font, text, max_width, &fits);
    // The hover area is the line at the fitted left, max_width wide and one font size high.
    const Rect line{FITTED_TEXT_LEFT, y, max_width, font_logical_size(font)};
    if (!fits && mouse_over_logical(line)) show_tooltip(text);
    draw_text(font, line.top_left(), COL_TEXT, shown);
    if (out_width) *out_width = text_width(font, shown);
}

void draw_text_fit_end(ImFont* font, Point top_left, ImU32 col, const std::string& raw, float max_width) {
    // A name from outside (a mod's folder, a cheat), on its one line.
    const std::string text = one_line(raw);
    const std::string shown = fit_text_with_ellipsis(font, text, max_width);
    draw_text(font, top_left, col, shown);
    // The tooltip of the full text is offered only when the text was shortened.
    if (shown != text &&
        mouse_over_logical(Rect{top_left.x, top_left.y, text_width(font, shown), font_logical_size(font)}))
        show_tooltip(text);
}

std::string fit_text_with_ellipsis(ImFont* font, const std::string& text, float max_width) {
    if (text_width(font, text) <= max_width) return text;
    std::string t = text;
    while (!t.empty()) {
        // Whole characters are dropped from the end, backing over continuation bytes, until the
        // text plus "..." fits. If nothing fits, the result is "..." alone.
        if (text_width(font, t + "...") <= max_width) return t + "...";
        size_t cut = t.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
        t.erase(cut);
    }
    return "...";
}

// The three segments are sized to their labels and right-aligned at right_x. The function returns
// the index clicked only when it differs from selected, and -1 otherwise.
int segmented_choice(const char* id, float right_x, float centre_y, const OptionItem items[3], int selected) {
    ImFont* f = fonts[font_control];
    std::string labels[3];
    float w[3];
    for (int i = 0; i < 3; ++i) {
        labels[i] = option_label(items[i]);
        w[i] = text_width(f, labels[i]) + 2 * SEGMENT_LABEL_PAD;
    }
    const float left = right_x - (w[0] + w[1] + w[2] + 2 * SEGMENT_TRACK_INSET);
    fill_rect(Rect{left, centre_y - SEGMENT_TRACK_HALF, right_x - left, 2 * SEGMENT_TRACK_HALF}, COL_SEGMENT_TRACK, 8);
    int result = -1;
    float x = left + SEGMENT_TRACK_INSET;
    for (int i = 0; i < 3; ++i) {
        char item_id[64];
        // Each segment gets the id followed by its index. The id is cut to fit 64 bytes.
        std::snprintf(item_id, sizeof item_id, "%s%d", id, i);
        bool hovered = false;
        const Rect item{x, centre_y - SEGMENT_ITEM_HALF, w[i], 2 * SEGMENT_ITEM_HALF};
        if (hit_area(item_id, item, &hovered, nullptr, true) && i != selected) result = i;
        if (i == selected)
            fill_rect(item, COL_CHOSEN, 6);
        else if (hovered)
            fill_rect(item, COL_CONTROL, 6);
        draw_text(f, Point{x + SEGMENT_LABEL_PAD, centre_y - font_logical_size(f) / 2}, COL_TEXT, labels[i]);
        x += w[i];
    }
    return result;
}

int dropdown(const char* id, float right_x, float centre_y, float width, const OptionItem* items, int count,
             int selected, const char* caption, float height) {
    ImFont* medium = fonts[font_body_medium];
    ImFont* control = fonts[font_control];
    float w = width;
    // A width of zero or less is chosen automatically: the largest of the minimum width, the
    // caption and every option label, each plus DROPDOWN_TEXT_ROOM.
    if (w <= 0) {
        w = DROPDOWN_MIN_WIDTH;
        if (caption) w = std::max(w, text_width(medium, caption) + DROPDOWN_TEXT_ROOM);
        for (int i = 0; i < count; ++i)
            w = std::max(w, text_width(control, option_label(items[i])) + DROPDOWN_TEXT_ROOM);
    }
    const float left = right_x - w;
    const float top = centre_y - height / 2;
    char popup_name[96];
    std::snprintf(popup_name, sizeof popup_name, "dd_%s", id);

    bool hovered = false;
    if (hit_area(id, Rect{left, top, w, height}, &hovered, nullptr, true)) ImGui::OpenPopup(popup_name);
    // A request made through open_dropdown_when_drawn opens the list once and is then cleared.
    if (!dropdown_waiting.empty() && dropdown_waiting == id) {
        ImGui::OpenPopup(popup_name);
        dropdown_waiting.clear();
    }
    const bool open = ImGui::IsPopupOpen(popup_name);
    fill_rect(Rect{left, top, w, height}, (open || hovered) ? COL_CONTROL_HOVER : COL_CONTROL, height <= DROPDOWN_LOW ? 6 : 8);

    std::string shown = caption ? std::string(caption)
                                : (selected >= 0 && selected < count ? option_label(items[selected]) : std::string());
    // A caption, or a button taller than DROPDOWN_LOW, is centred in the medium font beside the
    // chevron. Otherwise the choice is left-aligned in the control font.
    if (caption || height > DROPDOWN_LOW) {
        const float tw = text_width(medium, shown);
        draw_text(medium, Point{left + (w - CHEVRON_LEFT - tw) / 2 - 2, centre_y - font_logical_size(medium) / 2},
                  COL_TEXT, shown);
    } else {
        draw_text(control, Point{left + DROPDOWN_LABEL_LEFT, centre_y - font_logical_size(control) / 2}, COL_TEXT,
                  shown);
    }
    draw_texture_stretched(icon_chevron, Rect{right_x - CHEVRON_LEFT, centre_y - CHEVRON_HALF,
                                              CHEVRON_LEFT - CHEVRON_RIGHT, 2 * CHEVRON_HALF});

    // G is the height of the whole list: the rows plus padding above and below.
    const float G = 2 * DROPDOWN_LIST_PAD + DROPDOWN_ROW_H * count;
    const DropdownPlacement place = dropdown_placement(top, height, count, ImGui::GetIO().DisplaySize.y);
    const float H = place.height;
    const float popup_top = place.top;

    int result = -1;
    ImGui::SetNextWindowPos(logical_to_pixel(left, popup_top));
    ImGui::SetNextWindowSize(ImVec2(w * ui_scale, H * ui_scale));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const bool shown_popup = ImGui::BeginPopup(popup_name, ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar();
    if (shown_popup) {
        // On first showing, a list taller than its window scrolls so the selected row is centred.
        // For example, row 10 with H = 200 scrolls to 300 + 4 − 85 = 219 units.
        if (ImGui::IsWindowAppearing() && selected >= 0 && G > H)
            ImGui::SetScrollY(
                std::max(0.0f, DROPDOWN_ROW_H * selected + DROPDOWN_LIST_PAD - (H - DROPDOWN_ROW_H) / 2) * ui_scale);
        const ImVec2 pos = ImGui::GetWindowPos();
        // The origin is shifted so the button's logical left and popup_top land at the pop-up's
        // top-left, minus its scroll. Rows are then drawn with the same logical coordinates as
        // outside.
        const ScopedDrawContext in_popup(ImGui::GetWindowDrawList(), ImVec2(pos.x - left * ui_scale,
                                                                          pos.y - ImGui::GetScrollY() - popup_top * ui_scale));
        fill_rect(Rect{left, popup_top, w, G}, COL_CONTROL, 6);
        for (int i = 0; i < count; ++i) {
            const float yi = popup_top + DROPDOWN_LIST_PAD + DROPDOWN_ROW_H * i;
            const Rect row{left + DROPDOWN_LIST_PAD, yi, w - 2 * DROPDOWN_LIST_PAD, DROPDOWN_ROW_H};
            char row_id[96];
            std::snprintf(row_id, sizeof row_id, "%s_%d", id, i);
            bool row_hovered = false;
            bool row_frame = false;
            // The framed variant only reports the focus frame, which is drawn inside the row after
            // its fill.
            if (hit_area_framed(row_id, row, &row_hovered, nullptr, true, &row_frame)) {
                result = i;
                // Choosing a row closes the list, and the function returns that row's index.
                ImGui::CloseCurrentPopup();
            }
            if (row_hovered)
                fill_rect(row, COL_CONTROL_HOVER, 4);
            else if (i == selected)
                fill_rect(row, COL_CHOSEN, 4);
            draw_text(control, Point{left + DROPDOWN_LABEL_LEFT, yi + DROPDOWN_ROW_H / 2 - font_logical_size(control) / 2},
                      COL_TEXT, option_label(items[i]));
            // The pop-up clips at its own edges: the focused row's frame lies on the row itself.
            if (row_frame)
                dl()->AddRect(logical_to_pixel(row.x + 1, yi + 1), logical_to_pixel(row.right() - 1, yi + DROPDOWN_ROW_H - 1),
                              COL_FOCUS, px_len(4), 0, px_len(FOCUS_FRAME_THICKNESS));
        }
        // The marker's one pixel ends exactly at the list's bottom, so a list that fits shows
        // no scroll bar.
        place_end_marker(Point{left, popup_top + G - 1.0f / ui_scale});
        ImGui::EndPopup();
    }
    return result;
}

DropdownPlacement dropdown_placement(float top, float height, int count, float display_height_px) {
    // Below unless there is more room above and the list does not fit below.
    const float G = 2 * DROPDOWN_LIST_PAD + DROPDOWN_ROW_H * count;
    // Logical positions go through the current origin, so the room is measured in the window's
    // actual pixels.
    const float below_top = top + height + DROPDOWN_LIST_PAD;
    const float room_below = (display_height_px - logical_to_pixel(0, below_top).y) / ui_scale - DROPDOWN_EDGE_ROOM;
    const float room_above = logical_to_pixel(0, top - DROPDOWN_LIST_PAD).y / ui_scale - DROPDOWN_EDGE_ROOM;
    // The list opens below when there is at least as much room there as above, or when it fits
    // below.
    const bool below = room_above <= room_below || G <= room_below;
    // The height is G at most, but never less than 38 units, even when the room is smaller.
    const float H = std::min(G, std::max(DROPDOWN_MIN_LIST_H, below ? room_below : room_above));
    // A list placed above ends one pad above the button, so its top is top − pad − H.
    return DropdownPlacement{below, H, below ? below_top : top - DROPDOWN_LIST_PAD - H};
}

ShoulderNames shoulder_button_names() {
    ShoulderNames names{"L1", "R1"};
    // When the SteamDeck environment variable is "1", or no gamepad is connected, the L1/R1 names
    // are kept.
    if (plat_env("SteamDeck") == "1") return names;
    if (!compat_has_gamepad()) return names;
    switch (compat_first_pad_family()) {
        case PadFamily::xbox: return ShoulderNames{"LB", "RB"};
        case PadFamily::nintendo: return ShoulderNames{"L", "R"};
        case PadFamily::other: break;
    }
    return names;
}

// The width is the label plus padding, but never narrower than the minimum key cap width.
float keycap_width(const char* text) { return std::max(KEYCAP_MIN_WIDTH, text_width(fonts[font_small], text) + KEYCAP_PAD); }

void draw_keycap(float x, const char* text) {
    ImFont* f = fonts[font_small];
    const float w = keycap_width(text);
    const Rect cap{x, KEYCAP_TOP, w, KEYCAP_BOTTOM - KEYCAP_TOP};
    fill_rect(cap, COL_KEYCAP, 5);
    draw_text_centred(f, Point{x + w / 2, (KEYCAP_TOP + KEYCAP_BOTTOM) / 2 - font_logical_size(f) / 2}, COL_DARK_TEXT,
                      text);
}

void draw_version_footer(const std::string& version) {
    // An empty version draws nothing.
    if (version.empty()) return;
    // Formed again only when the language or the version changes, not in every frame.
    static std::string line, line_version;
    // The cached language starts empty, so the first call always forms the line.
    static std::optional<Language> line_lang;
    if (line_lang != ui_lang || line_version != version) {
        line = tr_format("version", {{"v", version}});
        line_version = version;
        line_lang = ui_lang;
    }
    draw_text_centred(fonts[font_small], Point{WINDOW_CENTRE_X, VERSION_FOOTER_TOP}, COL_DIM, line.c_str());
}

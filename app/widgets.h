// The launcher's own widgets, drawn with primitives on one draw list at logical coordinates of
// the 800 × 480 layout, each clickable and reachable by keyboard and gamepad through one
// invisible interface item. The widgets keep no state of their own.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include "prepare/option_item.h"

// The scale of the frame (pixels per logical unit), set once per frame by the frame.
extern float ui_scale;

// Where the widgets draw: a logical point (x, y) lands at pixel (origin.x + x × ui_scale,
// origin.y + y × ui_scale) on list (the current window's list while none is set).
struct DrawContext {
    ImDrawList* list = nullptr;
    ImVec2 origin = ImVec2(0, 0);
};
// Makes a drawing context current for its own lifetime (the frame's panel, the scrolled body,
// a pop-up); the one it replaced is current again when it ends.
class ScopedDrawContext {
public:
    ScopedDrawContext(ImDrawList* list, ImVec2 origin);
    ~ScopedDrawContext();
    ScopedDrawContext(const ScopedDrawContext&) = delete;
    ScopedDrawContext& operator=(const ScopedDrawContext&) = delete;

private:
    DrawContext saved_;
};
ImDrawList* draw_list();
ImVec2 draw_origin();

// Clicks on widgets count unless the caller holds them back (the frame does while the body is
// dragged and while a finished binding capture waits for everything to be released).
void set_clicks_blocked(bool blocked);
// The drop-down with that id opens the next time it is drawn, as if clicked ("" none).
void open_dropdown_when_drawn(const std::string& id);
const std::string& dropdown_to_open();

// The shared palette.
constexpr ImU32 COL_TEXT = IM_COL32(242, 242, 242, 255);
constexpr ImU32 COL_MUTED = IM_COL32(150, 150, 150, 255);
constexpr ImU32 COL_DIM = IM_COL32(110, 110, 110, 255);
constexpr ImU32 COL_DARK_TEXT = IM_COL32(17, 17, 17, 255);
constexpr ImU32 COL_ERROR = IM_COL32(205, 109, 97, 255);
constexpr ImU32 COL_FOCUS = IM_COL32(118, 196, 170, 255);
constexpr ImU32 COL_CARD = IM_COL32(28, 28, 28, 255);
constexpr ImU32 COL_CARD_HOVER = IM_COL32(36, 36, 36, 255);
constexpr ImU32 COL_BAR_TRACK = IM_COL32(52, 52, 52, 255);
constexpr ImU32 COL_BAR_FILL = IM_COL32(61, 214, 140, 255);  // also a live stick or gyro past its dead zone
constexpr ImU32 COL_WHITE = IM_COL32(255, 255, 255, 255);
constexpr ImU32 COL_CONTROL = IM_COL32(43, 43, 43, 255);         // an input box, a stick's disc
constexpr ImU32 COL_CONTROL_HOVER = IM_COL32(54, 54, 54, 255);
constexpr ImU32 COL_CHOSEN = IM_COL32(58, 58, 58, 255);          // a chosen segment, a stick's cross
constexpr ImU32 COL_SEGMENT_TRACK = IM_COL32(36, 36, 36, 255);   // behind a two-way choice
constexpr ImU32 COL_PRESSED = IM_COL32(38, 38, 38, 255);
constexpr ImU32 COL_CAPTURE = IM_COL32(64, 179, 150, 255);       // a binding waiting for its input
constexpr ImU32 COL_CAPTURE_BOX = IM_COL32(46, 46, 46, 255);
constexpr ImU32 COL_DEAD_ZONE = IM_COL32(88, 88, 88, 255);
constexpr ImU32 COL_KEYCAP = IM_COL32(236, 236, 236, 255);       // also a light button at rest
constexpr ImU32 COL_ACCENT = IM_COL32(32, 122, 96, 255);         // a green button, a switch that is on
constexpr ImU32 COL_ACCENT_HOVER = IM_COL32(38, 145, 113, 255);

// A point of the logical layout.
struct Point {
    float x, y;
};

// A rectangle of the logical layout: top-left corner, width and height.
struct Rect {
    float x, y, w, h;
    float right() const { return x + w; }
    float bottom() const { return y + h; }
    Point top_left() const { return Point{x, y}; }
};

// The screens' shared layout: the window's width, the content's left and right edges, the
// body's title line and text width, and the footer's button row.
constexpr float CONTENT_LEFT = 36;
constexpr float CONTENT_RIGHT = 764;
constexpr float CONTENT_WIDTH = CONTENT_RIGHT - CONTENT_LEFT;
constexpr float WINDOW_WIDTH = 800;
constexpr float WINDOW_CENTRE_X = WINDOW_WIDTH / 2;
// A card spans the content's width; what it holds starts and ends one inset inside it.
constexpr float CARD_INSET = 16;
constexpr float CARD_INNER_LEFT = CONTENT_LEFT + CARD_INSET;
constexpr float CARD_INNER_RIGHT = CONTENT_RIGHT - CARD_INSET;
constexpr float BODY_TITLE_TOP = 82;
constexpr float BODY_TITLE_LINE = 32;    // the title font's line, its 25-unit glyphs centred in it
constexpr float BODY_TITLE_GLYPHS = 25;
constexpr float BODY_TEXT_WRAP = 700;
constexpr float BESIDE_ICON = 60;        // where a text beside a 16-unit icon starts
constexpr float FOOTER_TOP = 408;
constexpr float FOOTER_BUTTON_H = 48;
constexpr float FOOTER_BUTTON_GAP = 12;
// The smaller button a footer shows on its left while something runs (its cancel).
constexpr float FOOTER_SMALL_BUTTON_TOP = 416;
constexpr float FOOTER_SMALL_BUTTON_H = 40;

// A drop-down's automatic width: at least this, and its widest label with room for the padding
// and the chevron.
constexpr float DROPDOWN_MIN_WIDTH = 126;
constexpr float DROPDOWN_TEXT_ROOM = 52;

// The band of the content's width from top to bottom (a card's place).
inline Rect content_band(float top, float bottom) { return Rect{CONTENT_LEFT, top, CONTENT_WIDTH, bottom - top}; }

// A segmented switch: a track 32 high around items 28 high, each its label plus 12 a side.
constexpr float SEGMENT_TRACK_HALF = 16;
constexpr float SEGMENT_ITEM_HALF = 14;
constexpr float SEGMENT_TRACK_INSET = SEGMENT_TRACK_HALF - SEGMENT_ITEM_HALF;
constexpr float SEGMENT_LABEL_PAD = 12;

enum ButtonStyle : int { button_dark = 0, button_light = 1, button_green = 2 };

// One run of a rich text. The texts are not owned and must live until the call returns.
struct TextRun {
    const char* text;
    ImU32 colour;
    const char* link;  // null: no link
};

// ---- geometry and text helpers (logical units) ----
ImVec2 logical_to_pixel(float x, float y);
inline ImVec2 logical_to_pixel(Point p) { return logical_to_pixel(p.x, p.y); }
// The mouse is over the logical rectangle, clipped to the current window, and the window is
// hovered (also while another item is held): where a tooltip of a drawn text shows.
bool mouse_over_logical(Rect area);
// The font itself, or the interface library's current font for a null handle.
ImFont* font_or_default(ImFont* font);
// Logical width of a text set in the font.
float text_width(ImFont* font, const char* text);
inline float text_width(ImFont* font, const std::string& text) { return text_width(font, text.c_str()); }
// Logical height of the font's glyph line (its pixel size ÷ scale).
float font_logical_size(ImFont* font);
// Draws a text with its top-left at the logical point.
void draw_text(ImFont* font, Point top_left, ImU32 col, const char* text);
inline void draw_text(ImFont* font, Point top_left, ImU32 col, const std::string& text) {
    draw_text(font, top_left, col, text.c_str());
}
// Draws a text horizontally centred on the point's x, top at its y.
void draw_text_centred(ImFont* font, Point top_centre, ImU32 col, const char* text);
// Draws a text ending at the point's x, top at its y.
void draw_text_right(ImFont* font, Point top_right, ImU32 col, const char* text);
void fill_rect(Rect area, ImU32 col, float rounding);
// A card's background (corner radius 10) under content already drawn: on channel 0 of the
// body's split draw list, then drawing returns to channel 1.
void fill_card(Rect area, ImU32 col);
// Draws a texture slot at its display size (or stretched over the given logical rectangle).
void draw_texture(int slot, Point top_left);
void draw_texture_stretched(int slot, Rect area);
// A label shown translated when it is a key of the text table, otherwise as it is.
std::string option_label(const OptionItem& item);
// The logical rows [top, bottom) the current window shows of what is drawn in it.
struct LogicalSpan {
    float top, bottom;
};
LogicalSpan visible_logical_span();
// Counts the hit areas drawn while they held the keyboard/gamepad focus: a caller compares it
// before and after drawing a group of widgets to learn whether the focus is in the group.
uint64_t focused_hit_areas();
// An invisible item of 1 × 1 at the logical point, so that the scroll range reaches it.
void place_end_marker(Point at);

// ---- layout rules of the widgets, apart from drawing ----
// One placed word of a rich text: run index, byte range in the run's text, logical position
// relative to the text's top-left, width.
struct RichWord {
    int run;
    size_t begin, end;
    float x, y, w;
};
// Words split at spaces only; a run that starts without a space glues to the previous run's
// last word unless that run ended with one. Returns the height used (line height L × lines).
float layout_rich_text(ImFont* font, float wrap_width, const std::vector<TextRun>& runs, float L,
                       std::vector<RichWord>& words);
// The single-line text shown in max_width: the text itself, or its first and last k
// characters around "…" for the largest k that fits (k = 2 when none does).
std::string middle_ellipsis(ImFont* font, const std::string& text, float max_width, bool* fits);
// A text without spaces (a path) cut into pieces to give a rich text as runs glued to one
// another, so that it wraps where it must: after a slash or backslash when a folder name fits
// the line, inside a name that is wider than max_width.
std::vector<std::string> break_anywhere(ImFont* font, const std::string& text, float max_width);
// The runs a path is given to a rich text as, glued to one another: the path whole when each of
// its words fits the line, so that it wraps at its spaces; else break_anywhere's pieces.
std::vector<std::string> path_pieces(ImFont* font, const std::string& path, float max_width);
// A text cut into pieces to give a rich text as runs glued to one another: each word wider
// than max_width is broken as break_anywhere breaks it, the other words stay whole.
std::vector<std::string> break_long_words(ImFont* font, const std::string& text, float max_width);
// A one-colour rich text in which a word wider than the line (a path, a digest in an error
// from outside) breaks as break_anywhere breaks it instead of running past the wrap width.
// Returns the height used.
float draw_text_breaking_long_words(ImFont* font, Point top_left, float wrap_width, const std::string& text, ImU32 col,
                                    float line_height);
// A one-colour rich text "before + path + after" whose path breaks at any character (after a
// slash or backslash where it can), so that no path runs past the wrap width. When it would
// take more than max_height (0: no limit), the path's middle gives way to "…". While the path
// is cut or broken over lines, the whole path shows as a tooltip over the text. Returns the
// height used.
float draw_text_with_path(ImFont* font, Point top_left, float wrap_width, const std::string& before,
                          const std::string& path, const std::string& after, ImU32 col, float line_height,
                          float max_height);
struct DropdownPlacement {
    bool below;
    float height;  // of the pop-up, logical
    float top;     // of the pop-up, logical
};
// Where a drop-down's list of count rows opens, for a button at top with that height.
DropdownPlacement dropdown_placement(float top, float height, int count, float display_height_px);

// ---- the widgets ----
// Whether the pointer was moved onto an area and has stayed on it since (see pointer_moved_onto).
struct PointerHover {
    bool over = false;
    int frame = -1;  // the interface library's frame in which this was last looked at
};
// The pointer lies over the area and got there by moving: an area that slides under a resting
// pointer (a row that moves up as the layout changes) is not hovered until the pointer moves.
// `hover` carries this from one frame to the next; a frame that did not look at it forgets it.
bool pointer_moved_onto(Rect area, PointerHover& hover);
// Tooltips: the launcher's windows have no inner margin, so a tooltip brings its own, and its
// text wraps at a width that keeps the whole tooltip inside the window.
void begin_tooltip();
void end_tooltip();
void show_tooltip(const std::string& text);
// The tooltip's wrap width in pixels for the current display and scale.
float tooltip_wrap_width_px();

bool hit_area(const char* id, Rect area, bool* hovered, bool* active, bool enabled);
bool draw_button(const char* id, const char* label, Rect area, int style, bool enabled);
inline bool draw_button(const char* id, const std::string& label, Rect area, int style, bool enabled) {
    return draw_button(id, label.c_str(), area, style, enabled);
}
float draw_section_title(float y, const char* title, const char* note);
float draw_rich_text(ImFont* font, Point top_left, float wrap_width, const std::vector<TextRun>& runs,
                     float line_height);
// The fitting texts draw a text from outside on one line, its control characters shown (one_line).
void draw_fitted_text(ImFont* font, float y, float max_width, const std::string& text, float* out_width);
std::string fit_text_with_ellipsis(ImFont* font, const std::string& text, float max_width);
// Draws the text at top_left cut to max_width with fit_text_with_ellipsis; a text that had to be
// cut shows whole as a tooltip while the mouse is over it.
void draw_text_fit_end(ImFont* font, Point top_left, ImU32 col, const std::string& text, float max_width);
int segmented_choice(const char* id, float right_x, float centre_y, const OptionItem items[3], int selected);
int dropdown(const char* id, float right_x, float centre_y, float width, const OptionItem* items, int count,
             int selected, const char* caption, float height);
struct ShoulderNames {
    const char* left;
    const char* right;
};
ShoulderNames shoulder_button_names();
// The key cap's width for that text, for placing what follows it.
float keycap_width(const char* text);
void draw_keycap(float x, const char* text);
// "Varnhollow <version>" centred at the window's foot; nothing for an empty version.
void draw_version_footer(const std::string& version);

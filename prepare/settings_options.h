// The option tables of the settings pages and the rules that turn a stored game setting into a
// selected row and a picked row into the values to write. No drawing here, so that every rule
// can be checked without a window.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/install_context.h"
#include "prepare/option_item.h"

extern const OptionItem window_options[3];

// One aspect ratio and its resolutions; the last resolution is always "display".
struct AspectRow {
    const char* aspect;
    double ratio;
    const OptionItem* resolutions;
    int32_t count;
};
constexpr int ASPECT_COUNT = 4;
extern const AspectRow aspect_table[ASPECT_COUNT];
extern const OptionItem aspect_options[ASPECT_COUNT];  // the aspect texts, same order

// Scene scale: the first five rows are the scale table offered with FSR 3.1.
constexpr int SCALE_COUNT = 7;
constexpr int SCALE_SHORT_COUNT = 5;
extern const OptionItem scale_options[SCALE_COUNT];
extern const OptionItem upscaler_options[3];  // only the index counts: none, FSR 1, FSR 3.1
extern const OptionItem antialias_options[3];
constexpr int SHARPNESS_COUNT = 5;
extern const OptionItem sharpness_options[SHARPNESS_COUNT];
constexpr int FPS_COUNT = 8;
extern const OptionItem fps_options[FPS_COUNT];
extern const OptionItem ui_lang_options[2];
constexpr int GAME_LANG_COUNT = 13;
extern const OptionItem game_lang_options[GAME_LANG_COUNT];

// The game setting when it is not empty, else what the game itself assumes: "window" (or
// "fullscreen" on the Steam Deck), "1920x1080" (or "1280x800" there), "60" for "fps", and the
// empty text for every other key.
std::string get_game_setting_or_default(const InstallContext& ctx, const std::string& key);
std::string setting_default(const std::string& key, bool steam_deck);
bool is_steam_deck();  // "SteamDeck" is "1"

// Index among the first five rows; a value equal to default_text is looked up as the empty text.
int32_t option_index(const OptionItem* table, const std::string& value, const char* default_text);
// (find_option, the lookup of any other number of rows, is in prepare/option_item.h.)

// The size a stored resolution stands for: "display" is the desktop size when one is known
// (display_h > 0), "WxH" its numbers (a height below 1 read as 1); anything else 1920 × 1080.
void resolution_size(const std::string& res, int32_t display_w, int32_t display_h, int32_t& w, int32_t& h);
// The aspect row nearest to w / h; a tie keeps the earlier row.
int32_t nearest_aspect(int32_t w, int32_t h);
// The resolution written when another aspect is picked: "display" stays "display"; otherwise
// the new aspect's resolution (not "display") whose height is nearest to the stored one
// (1080 when it has none), the earlier row on a tie.
std::string resolution_for_aspect(const std::string& res, int32_t aspect);

// The rows of upscaler_options, in their order.
enum class Upscaler : int32_t { none = 0, fsr1 = 1, fsr3 = 2 };
// The upscaler row the stored values stand for: FSR 3.1 ("antialias" "fsr3"), none
// ("scale" "100"), else FSR 1.
Upscaler upscaler_index(const std::string& antialias, const std::string& scale);
using SettingWrites = std::vector<std::pair<std::string, std::string>>;
// The writes, in order, when upscaler row p is picked while the values stand for row u.
SettingWrites upscaler_pick_writes(Upscaler u, Upscaler p, const std::string& antialias, const std::string& scale);

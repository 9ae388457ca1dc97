/*
 * Defines the option tables behind the settings pages and the rules that map stored game settings
 * to rows, and picked rows back to writes. Each aspect row points at its own resolution table, so
 * nearest_aspect and resolution_for_aspect reach resolutions only through aspect_table. The
 * upscaler row is not stored by itself: upscaler_index derives it from "antialias" and "scale",
 * and upscaler_pick_writes yields the writes that make those two values stand for a newly picked
 * row.
 */
#include "prepare/settings_options.h"

#include <cmath>
#include <cstdio>

#include "foundation/game_settings.h"
#include "foundation/platform.h"

const OptionItem window_options[3] = {
    {"fullscreen", "win_full"},
    {"borderless", "win_borderless"},
    {"window", "win_window"},
};

namespace {

// Each of the four tables ends with "display", which resolution_for_aspect never picks and
// resolution_size reads as the desktop size.
const OptionItem res_16_9[] = {
    {"1280x720", "1280 × 720"},   {"1920x1080", "1920 × 1080"}, {"2560x1440", "2560 × 1440"},
    {"3840x2160", "3840 × 2160"}, {"display", "res_display"},
};
const OptionItem res_16_10[] = {
    {"1280x800", "1280 × 800"},   {"1680x1050", "1680 × 1050"}, {"1920x1200", "1920 × 1200"},
    {"2560x1600", "2560 × 1600"}, {"display", "res_display"},
};
const OptionItem res_21_9[] = {
    {"2560x1080", "2560 × 1080"}, {"3440x1440", "3440 × 1440"}, {"3840x1600", "3840 × 1600"},
    {"5120x2160", "5120 × 2160"}, {"display", "res_display"},
};
const OptionItem res_32_9[] = {
    {"3840x1080", "3840 × 1080"},
    {"5120x1440", "5120 × 1440"},
    {"display", "res_display"},
};

// "%dx%d"; false unless both numbers are there.
bool scan_size(const std::string& text, int32_t& w, int32_t& h) {
    // The numbers are parsed into locals, so w and h keep their values whenever the text does not
    // hold both, as with "display".
    int a = 0, b = 0;
    if (std::sscanf(text.c_str(), "%dx%d", &a, &b) != 2) return false;
    w = a;
    h = b;
    return true;
}

}  // namespace

// 21:9 screens are 64:27 in fact (2560 × 1080, 3440 × 1440), which is what the nearest-ratio
// choice must compare with.
const AspectRow aspect_table[ASPECT_COUNT] = {
    {"16:9", 16.0 / 9.0, res_16_9, 5},
    {"16:10", 16.0 / 10.0, res_16_10, 5},
    {"21:9", 64.0 / 27.0, res_21_9, 5},
    {"32:9", 32.0 / 9.0, res_32_9, 3},
};
const OptionItem aspect_options[ASPECT_COUNT] = {
    {"16:9", "16:9"}, {"16:10", "16:10"}, {"21:9", "21:9"}, {"32:9", "32:9"}};

// The row with the empty value is the game's own default; option_index finds it for an empty
// stored value or one equal to the default text.
const OptionItem scale_options[SCALE_COUNT] = {
    {"50", "scale_perf"}, {"59", "scale_bal"},    {"67", "scale_qual"}, {"77", "scale_ultra"},
    {"", "scale_game"},   {"150", "scale_150"}, {"200", "scale_200"},
};
const OptionItem upscaler_options[3] = {{"none", "up_none"}, {"fsr1", "aa_game"}, {"fsr3", "FSR 3.1"}};
const OptionItem antialias_options[3] = {{"", "aa_fxaa"}, {"smaa", "SMAA"}, {"off", "aa_off"}};
const OptionItem sharpness_options[SHARPNESS_COUNT] = {
    {"0", "sharp_off"}, {"25", "25%"}, {"", "sharp_default"}, {"75", "75%"}, {"100", "100%"}};
const OptionItem fps_options[FPS_COUNT] = {
    {"30", "30"},        {"40", "40"},   {"45", "45"},
    {"60", "60"},        {"120", "fps_120"}, {"144", "fps_144"},
    {"display", "fps_display"}, {"unlimited", "fps_unlimited"},
};
const OptionItem ui_lang_options[2] = {{"ru", "Русский"}, {"en", "English"}};
const OptionItem game_lang_options[GAME_LANG_COUNT] = {
    {"", "lang_system"},   {"en-US", "English"},  {"de", "Deutsch"},
    {"es", "Español"},     {"fr", "Français"},    {"it", "Italiano"},
    {"nl", "Nederlands"},  {"pt", "Português"},   {"pt-BR", "Português (Brasil)"},
    {"ru", "Русский"},     {"ja", "lang_ja"},     {"ko", "lang_ko"},
    {"zh-Hans", "lang_zh"},
};

bool is_steam_deck() {
    return plat_env("SteamDeck") == "1";
}

std::string setting_default(const std::string& key, bool steam_deck) {
    if (key == "window") return steam_deck ? "fullscreen" : "window";
    if (key == "resolution") return steam_deck ? "1280x800" : "1920x1080";
    if (key == "fps") return "60";
    return "";
}

std::string get_game_setting_or_default(const InstallContext& ctx, const std::string& key) {
    // Only an empty result falls back, so an empty "fps" reads as "60", while keys without a
    // default stay empty.
    std::string value = get_game_setting(ctx, key);
    if (!value.empty()) return value;
    return setting_default(key, is_steam_deck());
}

int32_t option_index(const OptionItem* table, const std::string& value, const char* default_text) {
    // A stored value equal to default_text selects the same row as an unset one; a null
    // default_text turns this off.
    const std::string wanted = (default_text && value == default_text) ? std::string() : value;
    // Only the first five rows are searched, whatever the table's length, so for scale_options
    // "150" and "200" are outside the search.
    return find_option(table, 5, wanted);
}

void resolution_size(const std::string& res, int32_t display_w, int32_t display_h, int32_t& w, int32_t& h) {
    // 1920 × 1080 stays for an empty or unparsable text and for "display" without a known desktop
    // height.
    w = 1920;
    h = 1080;
    if (res == "display") {
        if (display_h > 0) {
            w = display_w;
            h = display_h;
        }
        return;
    }
    int32_t a = 0, b = 0;
    if (!res.empty() && scan_size(res, a, b)) {
        w = a;
        // A height below 1 becomes 1, so "1920x0" reads as 1920 × 1.
        h = b < 1 ? 1 : b;
    }
}

int32_t nearest_aspect(int32_t w, int32_t h) {
    // Example: 3440 × 1440 gives 2.389; the gaps are 0.611 to 16:9, 0.789 to 16:10, 0.019 to 64:27
    // and 1.167 to 32:9, so row 2 wins.
    const double r = static_cast<double>(w) / static_cast<double>(h < 1 ? 1 : h);
    int32_t best = 0;
    double best_gap = std::fabs(r - aspect_table[0].ratio);
    for (int32_t i = 1; i < ASPECT_COUNT; ++i) {
        const double gap = std::fabs(r - aspect_table[i].ratio);
        if (gap < best_gap) {
            best = i;
            best_gap = gap;
        }
    }
    return best;
}

std::string resolution_for_aspect(const std::string& res, int32_t aspect) {
    if (res == "display") return "display";
    if (aspect < 0 || aspect >= ASPECT_COUNT) return res;
    int32_t w0 = 0, h0 = 1080;
    // A stored text without a size, such as an empty one, is compared as height 1080.
    if (res.empty() || !scan_size(res, w0, h0)) h0 = 1080;
    const AspectRow& row = aspect_table[aspect];
    const OptionItem* best = nullptr;
    int64_t best_gap = 0;
    for (int32_t i = 0; i < row.count; ++i) {
        int32_t w = 0, h = 0;
        // The "display" row is never a candidate; "display" survives only through the early return
        // above.
        if (std::string(row.resolutions[i].value) == "display" || !scan_size(row.resolutions[i].value, w, h)) continue;
        // Example: "1920x1080" moved to 16:10 compares heights 800, 1050, 1200 and 1600 with 1080;
        // 1050 is 30 away, so "1680x1050" is returned.
        const int64_t gap = std::llabs(static_cast<int64_t>(h) - h0);
        if (!best || gap < best_gap) {
            best = &row.resolutions[i];
            best_gap = gap;
        }
    }
    // When no row parses, the stored text comes back unchanged.
    return best ? best->value : res;
}

Upscaler upscaler_index(const std::string& antialias, const std::string& scale) {
    // FSR 3.1 is checked first, so "antialias" "fsr3" wins even when "scale" is "100".
    if (antialias == "fsr3") return Upscaler::fsr3;
    if (scale == "100") return Upscaler::none;
    return Upscaler::fsr1;
}

SettingWrites upscaler_pick_writes(Upscaler u, Upscaler p, const std::string& antialias, const std::string& scale) {
    SettingWrites writes;
    // A picked row outside the list writes nothing.
    if (p == u || p < Upscaler::none || p > Upscaler::fsr3) return writes;
    // Picking FSR 3.1 sets "antialias" to "fsr3"; picking another row clears it, but only when it
    // holds "fsr3".
    if (p == Upscaler::fsr3) {
        writes.push_back({"antialias", "fsr3"});
    } else if (antialias == "fsr3") {
        writes.push_back({"antialias", ""});
    }
    // No upscaler is expressed as scale "100", which upscaler_index reads back as none.
    if (p == Upscaler::none) {
        writes.push_back({"scale", "100"});
        return writes;
    }
    // Leaving none clears "100" to the game's default scale, so upscaler_index no longer reads
    // none. Example: u none, p FSR 3.1, scale "100" writes "antialias" "fsr3", then "scale" "".
    if (scale == "100") {
        writes.push_back({"scale", ""});
        return writes;
    }
    // FSR 3.1 offers only the first SCALE_SHORT_COUNT scale rows, so "150" and "200" are cleared
    // to the default.
    if (p == Upscaler::fsr3 && (scale == "150" || scale == "200")) writes.push_back({"scale", ""});
    return writes;
}

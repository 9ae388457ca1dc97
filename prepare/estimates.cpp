#include "prepare/estimates.h"

#include <cmath>

#include "foundation/json.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "prepare/builder_runs.h"
#include "prepare/game_folder.h"

namespace {
// What a full build of Windows takes on a usual machine, while none is on record.
constexpr double DEFAULT_FULL_BUILD_SECS = 2100;
}  // namespace

double Preparation::disk_need_gb() {
    if (disk_build_gb_ < 0) {
        disk_build_gb_ = 40;
        std::string text;
        if (plat_read_file(join_path(context_.root_dir, "tools/disk_space.json"), text)) {
            JsonValue doc;
            parse_json(text, doc);
            disk_build_gb_ = json_member_number(doc, "build_gb", 40);
            disk_copy_gb_ = json_member_number(doc, "copy_gb", 1);
            disk_deck_gb_ = json_member_number(doc, "deck_gb", 36);
        }
    }
    double copy = needs_install_copy(context_) ? disk_copy_gb_ : 0;
    double deck = platform_has_linux(context_.platform) ? disk_deck_gb_ : 0;
    return (disk_build_gb_ + copy) + deck;
}

double estimate_full_build_seconds(const InstallContext& ctx, Platform p) {
    JsonValue record = read_setup_json(ctx);
    double secs = json_member_number(record, "full_secs", 0);
    bool has_linux = false, has_windows = false;
    const JsonValue& platforms = json_get(record, "platforms");
    if (platforms.kind == JSON_ARRAY) {
        for (const JsonValue& item : platforms.items) {
            Platform named = Platform::both;  // a list names single systems; "both" counts for neither
            if (!parse_platform(json_to_text(item, ""), named)) continue;
            has_linux |= named == Platform::linux;
            has_windows |= named == Platform::windows;
        }
    }
    return secs / platform_factor(platform_of_systems(has_windows, has_linux)) * platform_factor(p);
}

double expected_full_build_seconds(const InstallContext& ctx, Platform p) {
    const double t = estimate_full_build_seconds(ctx, p);
    if (t > 0) return t;
    return DEFAULT_FULL_BUILD_SECS * platform_factor(p);
}

void estimate_full_build_minutes(const InstallContext& ctx, Platform p, int32_t& lo, int32_t& hi) {
    double m = estimate_full_build_seconds(ctx, p) / 60;
    // A record from outside may hold anything: no estimate from a number that is not one.
    if (!(m > 0) || !std::isfinite(m)) m = 35 * platform_factor(p);
    if (m > 1e6) m = 1e6;  // beyond any real build; keeps the integer cuts defined
    int64_t a = static_cast<int64_t>(0.9 * m / 5);
    int64_t low = a < 2 ? 5 : 5 * a;
    int64_t b = static_cast<int64_t>(1.15 * m);
    int64_t high = ((b + 4) / 5) * 5;
    if (high <= low + 5) high = low + 5;
    lo = static_cast<int32_t>(low);
    hi = static_cast<int32_t>(high);
}

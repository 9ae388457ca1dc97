/*
 * Keeps the mods page in step with the mods tool's JSON report and turns the page's edits back
 * into game settings. Each report, whether from poll_mods_list or take_mods_report, passes through
 * adopt_mods_report, which counts the revision, tells the listing a report was taken and resets
 * the display order to the report's own order. switch_mod and move_mod_down change the report or
 * the order in place, then save_mods_state writes the three settings and asks for a new listing
 * run, whose report later replaces the edited one. toggle_cheat only edits the report; its change
 * reaches the settings with the next save.
 */
#include "prepare/mods_report.h"

#include <algorithm>
#include <cstdio>

#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "foundation/log.h"
#include "prepare/mods_runs.h"
#include "prepare/play_chain.h"

namespace {

// The member of that name in an object, appended (as null) when the object lacks it.
JsonValue& member_slot(JsonValue& object, const char* name) {
    // Only the positions that have both a key and an item are searched, so a malformed object with
    // unequal lists is never read past either one.
    for (size_t i = 0; i < object.keys.size() && i < object.items.size(); ++i)
        if (object.keys[i] == name) return object.items[i];
    // Keys are brought to the items' length first so the new name pairs with the new item: with 3
    // items and 2 keys, an empty key is added, and the name lands at index 3 beside item 3.
    object.keys.resize(object.items.size());
    object.keys.push_back(name);
    object.items.emplace_back();
    return object.items.back();
}

// The separator goes only between items: "a" then "b" with "|" gives "a|b".
void append_joined(std::string& out, const std::string& item, const char* sep) {
    if (!out.empty()) out += sep;
    out += item;
}

// False, with the reason logged, for a name with a line break: it cannot stand in a settings line.
bool storable_in_line(const std::string& name, const char* what, const char* list) {
    if (name.find_first_of("\r\n") == std::string::npos) return true;
    log_line("mods: the %s \"%s\" has a line break in its name; it is left out of the stored %s", what,
             one_line(name).c_str(), list);
    return false;
}

}  // namespace

// Only the first "mods" member is looked at; null when it is no array, i is past its end, or that
// entry is no object.
JsonValue* ModsView::mod_at(size_t i) {
    if (mods_report.kind != JSON_OBJECT) return nullptr;
    for (size_t m = 0; m < mods_report.keys.size() && m < mods_report.items.size(); ++m) {
        if (mods_report.keys[m] != "mods") continue;
        JsonValue& mods = mods_report.items[m];
        if (mods.kind != JSON_ARRAY || i >= mods.items.size() || mods.items[i].kind != JSON_OBJECT) return nullptr;
        return &mods.items[i];
    }
    return nullptr;
}

bool ModsView::take_mods_report(const std::string& line) {
    JsonValue parsed;
    if (!parse_json(line, parsed)) return false;
    adopt_mods_report(std::move(parsed));
    return true;
}

// report_taken marks the listing as loaded and clears its failure, so poll stops starting runs by
// itself. The order becomes 0..n-1 (3 mods give 0, 1, 2), or stays empty when "mods" is no array.
void ModsView::adopt_mods_report(JsonValue report) {
    mods_report = std::move(report);
    ++report_revision;
    listing_.report_taken();
    const JsonValue& mods = json_get(mods_report, "mods");
    mods_display_order.clear();
    for (size_t i = 0; i < mods.items.size() && mods.kind == JSON_ARRAY; ++i)
        mods_display_order.push_back(static_cast<int32_t>(i));
}

void ModsView::poll_mods_list() {
    JsonValue report;
    if (listing_.poll(report)) adopt_mods_report(std::move(report));
}

// The stored order follows the page's order, not the report's: display order [1, 0] over mods "a"
// and "b", with "b" disabled, stores mods_order "b|a" and mods_off "b".
void ModsView::save_mods_state() {
    std::string order, off, cheats;
    const JsonValue& mods = json_get(mods_report, "mods");
    for (int32_t i : mods_display_order) {
        const JsonValue& mod = json_at(mods, static_cast<uint64_t>(i));
        const std::string name = json_member_text(mod, "name");
        // A line break cannot stand in a settings line, and the whole order would be refused:
        // such a mod is left out, and the game's tools put it after the stored ones.
        if (!storable_in_line(name, "folder", "order")) continue;
        append_joined(order, name, "|");
        if (!json_truthy(json_get(mod, "enabled"))) append_joined(off, name, "|");
    }
    const JsonValue& on = json_get(mods_report, "cheats_on");
    for (const JsonValue& item : on.items) {
        const std::string id = json_to_text(item, "");
        if (!storable_in_line(id, "cheat", "cheats")) continue;
        append_joined(cheats, id, ",");
    }
    set_game_setting(context_, "mods_order", order);
    set_game_setting(context_, "mods_off", off);
    set_game_setting(context_, "cheats_on", cheats);
    // When a run is still live this only queues a rerun, so the saved settings are always read by
    // a later run.
    listing_.start_mods_list();
}

// A missing "cheats_on" is added and a non-array one replaced by an empty array. Turning on an id
// already present adds no duplicate; turning off removes only its first occurrence. Nothing is
// saved here.
void ModsView::toggle_cheat(const std::string& id, bool on) {
    if (mods_report.kind != JSON_OBJECT) return;
    JsonValue& list = member_slot(mods_report, "cheats_on");
    if (list.kind != JSON_ARRAY) {
        list = JsonValue();
        list.kind = JSON_ARRAY;
    }
    for (size_t i = 0; i < list.items.size(); ++i) {
        if (json_to_text(list.items[i], "") != id) continue;
        if (!on) list.items.erase(list.items.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
    if (!on) return;
    JsonValue text;
    text.kind = JSON_STRING;
    text.text = id;
    list.items.push_back(text);
}

bool ModsView::cheat_is_on(const std::string& id) const {
    for (const JsonValue& v : json_get(mods_report, "cheats_on").items)
        if (json_to_text(v, "") == id) return true;
    return false;
}

void ModsView::move_mod_down(size_t k) {
    // The last position has no neighbour below, so nothing moves and nothing is saved.
    if (k + 1 >= mods_display_order.size()) return;
    std::swap(mods_display_order[k], mods_display_order[k + 1]);
    save_mods_state();
}

void ModsView::switch_mod(size_t i) {
    JsonValue* mod = mod_at(i);
    if (!mod) return;
    // The old state is read before member_slot replaces the member, which becomes a bool whatever
    // kind it had.
    const bool was_on = json_truthy(json_get(*mod, "enabled"));
    JsonValue& enabled = member_slot(*mod, "enabled");
    enabled = JsonValue();
    enabled.kind = JSON_BOOL;
    enabled.boolean = !was_on;
    save_mods_state();
}

bool ModsView::mod_is_expanded(const std::string& name) const {
    return std::find(mods_expanded.begin(), mods_expanded.end(), name) != mods_expanded.end();
}

void ModsView::toggle_mod_expanded(const std::string& name) {
    auto it = std::find(mods_expanded.begin(), mods_expanded.end(), name);
    if (it == mods_expanded.end())
        mods_expanded.push_back(name);
    else
        mods_expanded.erase(it);
}

// A known problem replaces every other fact; the file counts appear only for a mod with "romfs",
// and "patch_files" wins over "other_build" as the code fact.
std::string mod_fact_text(const JsonValue& mod) {
    const std::string problem = json_member_text(mod, "problem");
    if (problem == "bad_name") return tr("mod_bad_name");
    if (problem == "empty") return tr("mod_empty");
    std::string out;
    if (json_truthy(json_get(mod, "romfs"))) {
        append_joined(out,
                      tr_format("mod_files", {{"r", json_member_text(mod, "replaced")},
                                              {"a", json_member_text(mod, "added")}}),
                      " · ");
        if (json_member_number(mod, "other_version", 0) > 0)
            append_joined(out, tr_format("mod_other_version", {{"n", json_member_text(mod, "other_version")}}), " · ");
        if (json_member_number(mod, "overridden", 0) > 0)
            append_joined(out,
                          tr_format("mod_overridden", {{"n", json_member_text(mod, "overridden")},
                                                       {"m", one_line(json_member_text(mod, "overridden_by"))}}),
                          " · ");
    }
    if (json_member_number(mod, "patch_files", 0) > 0)
        append_joined(out, tr("mod_code"), " · ");
    else if (json_member_number(mod, "other_build", 0) > 0)
        append_joined(out, tr("mod_code_other"), " · ");
    const JsonValue& cheats = json_get(mod, "cheats");
    if (!cheats.items.empty() && cheats.kind == JSON_ARRAY)
        append_joined(out, tr_format("mod_cheats", {{"n", std::to_string(cheats.items.size())}}), " · ");
    return out;
}

std::string cheat_note_key(const JsonValue& cheat) {
    const std::string kind = json_member_text(cheat, "kind");
    // "master" wins over any kind; an unsupported cheat's key is built from its "why", so why "x"
    // gives "cheat_why_x".
    if (json_truthy(json_get(cheat, "master"))) return "cheat_always";
    if (kind == "unsupported") return "cheat_why_" + json_member_text(cheat, "why");
    if (kind == "restore") return "cheat_restore";
    if (json_member_number(cheat, "keys", 0) > 0) return "cheat_keys";
    return "";
}

std::string folder_url(const std::string& path) {
    std::string url = "file://";
    // A Windows path ("C:/...") needs the third slash that a Linux path brings along.
    if (path.empty() || path[0] != '/') url += "/";
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            url += buf;
        }
    }
    return url;
}

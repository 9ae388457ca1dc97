#include "prepare/mods_report.h"

#include <algorithm>
#include <cstdio>

#include "foundation/game_settings.h"
#include "foundation/i18n.h"
#include "foundation/log.h"
#include "prepare/mods_runs.h"
#include "prepare/play_chain.h"

ModsView& mods_view() {
    static ModsView view;
    return view;
}

ModsView& renew_mods_view() {
    const uint64_t revision = mods_view().mods_report_revision;
    ModsView& view = mods_view() = ModsView();
    view.mods_report_revision = revision + 1;
    return view;
}

namespace {

// The member of that name in an object, appended (as null) when the object lacks it.
JsonValue& member_slot(JsonValue& object, const char* name) {
    for (size_t i = 0; i < object.keys.size() && i < object.items.size(); ++i)
        if (object.keys[i] == name) return object.items[i];
    object.keys.resize(object.items.size());
    object.keys.push_back(name);
    object.items.emplace_back();
    return object.items.back();
}

JsonValue* mod_at(size_t i) {
    ModsView& view = mods_view();
    if (view.mods_report.kind != JSON_OBJECT) return nullptr;
    for (size_t m = 0; m < view.mods_report.keys.size() && m < view.mods_report.items.size(); ++m) {
        if (view.mods_report.keys[m] != "mods") continue;
        JsonValue& mods = view.mods_report.items[m];
        if (mods.kind != JSON_ARRAY || i >= mods.items.size() || mods.items[i].kind != JSON_OBJECT) return nullptr;
        return &mods.items[i];
    }
    return nullptr;
}

void append_joined(std::string& out, const std::string& item, const char* sep) {
    if (!out.empty()) out += sep;
    out += item;
}

}  // namespace

bool take_mods_report(const std::string& line) {
    JsonValue parsed;
    if (!parse_json(line, parsed)) return false;
    adopt_mods_report(std::move(parsed));
    return true;
}

void adopt_mods_report(JsonValue report) {
    ModsView& view = mods_view();
    view.mods_report = std::move(report);
    ++view.mods_report_revision;
    mods_listing().report_taken();
    const JsonValue& mods = json_get(view.mods_report, "mods");
    view.mods_display_order.clear();
    for (size_t i = 0; i < mods.items.size() && mods.kind == JSON_ARRAY; ++i)
        view.mods_display_order.push_back(static_cast<int32_t>(i));
}

void poll_mods_list() {
    JsonValue report;
    if (mods_listing().poll(report)) adopt_mods_report(std::move(report));
}

void save_mods_state() {
    const ModsView& view = mods_view();
    std::string order, off, cheats;
    const JsonValue& mods = json_get(view.mods_report, "mods");
    for (int32_t i : view.mods_display_order) {
        const JsonValue& mod = json_at(mods, static_cast<uint64_t>(i));
        const std::string name = json_member_text(mod, "name");
        // A line break cannot stand in a settings line, and the whole order would be refused:
        // such a mod is left out, and the game's tools put it after the stored ones.
        if (name.find_first_of("\r\n") != std::string::npos) {
            log_line("mods: the folder \"%s\" has a line break in its name; it is left out of the stored order",
                     one_line(name).c_str());
            continue;
        }
        append_joined(order, name, "|");
        if (!json_truthy(json_get(mod, "enabled"))) append_joined(off, name, "|");
    }
    const JsonValue& on = json_get(view.mods_report, "cheats_on");
    for (const JsonValue& item : on.items) {
        const std::string id = json_to_text(item, "");
        if (id.find_first_of("\r\n") != std::string::npos) {
            log_line("mods: the cheat \"%s\" has a line break in its name; it is left out of the stored cheats",
                     one_line(id).c_str());
            continue;
        }
        append_joined(cheats, id, ",");
    }
    set_game_setting("mods_order", order);
    set_game_setting("mods_off", off);
    set_game_setting("cheats_on", cheats);
    mods_listing().start_mods_list();
}

void toggle_cheat(const std::string& id, bool on) {
    ModsView& view = mods_view();
    if (view.mods_report.kind != JSON_OBJECT) return;
    JsonValue& list = member_slot(view.mods_report, "cheats_on");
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

bool cheat_is_on(const std::string& id) {
    for (const JsonValue& v : json_get(mods_view().mods_report, "cheats_on").items)
        if (json_to_text(v, "") == id) return true;
    return false;
}

void move_mod_down(size_t k) {
    ModsView& view = mods_view();
    if (k + 1 >= view.mods_display_order.size()) return;
    std::swap(view.mods_display_order[k], view.mods_display_order[k + 1]);
    save_mods_state();
}

void switch_mod(size_t i) {
    JsonValue* mod = mod_at(i);
    if (!mod) return;
    const bool was_on = json_truthy(json_get(*mod, "enabled"));
    JsonValue& enabled = member_slot(*mod, "enabled");
    enabled = JsonValue();
    enabled.kind = JSON_BOOL;
    enabled.boolean = !was_on;
    save_mods_state();
}

bool mod_is_expanded(const std::string& name) {
    const ModsView& view = mods_view();
    return std::find(view.mods_expanded.begin(), view.mods_expanded.end(), name) != view.mods_expanded.end();
}

void toggle_mod_expanded(const std::string& name) {
    ModsView& view = mods_view();
    auto it = std::find(view.mods_expanded.begin(), view.mods_expanded.end(), name);
    if (it == view.mods_expanded.end())
        view.mods_expanded.push_back(name);
    else
        view.mods_expanded.erase(it);
}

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

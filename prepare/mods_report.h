// The mods page's model: the mods tool's last report (its "list" run polled in the frame's poll
// phase), the order in which the page shows the mods, the mods whose cheat lists are open, and
// the edits that turn into the game settings "mods_order", "mods_off" and "cheats_on".
// Interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/json.h"

#include "foundation/install_context.h"

class ModsListing;

class ModsView {
public:
    // The game settings of the context's install folder; the listing whose reports it shows.
    ModsView(const InstallContext& context, ModsListing& listing) : context_(context), listing_(listing) {}

    JsonValue mods_report;                     // the last report that parsed
    std::vector<int32_t> mods_display_order;   // indices into its "mods"
    std::vector<std::string> mods_expanded;    // names of mods whose cheats are shown
    // Counts the reports taken; a fresh view of the program goes on from the last one's, so that
    // layouts cached for an earlier report are redone.
    uint64_t report_revision = 0;

    // First in every frame that draws the mods page, and only then: starts a listing when there
    // is nothing to show and no failure; takes the listing's lines and the report its worker
    // parsed, and ends the run (with its queued rerun). While another page shows, the listing's
    // output waits.
    void poll_mods_list();
    // A report line: when it parses it replaces the report and resets the display order.
    bool take_mods_report(const std::string& line);
    // A parsed report replaces the report and resets the display order.
    void adopt_mods_report(JsonValue report);

    // Writes the three settings from the report and the display order, then asks for a listing.
    void save_mods_state();
    // Makes the report's "cheats_on" hold the id (on) or not (off).
    void toggle_cheat(const std::string& id, bool on);
    bool cheat_is_on(const std::string& id) const;
    // Swaps the mods at display positions k and k + 1, then saves.
    void move_mod_down(size_t k);
    // Flips the mod's "enabled" (report index i), then saves.
    void switch_mod(size_t i);
    bool mod_is_expanded(const std::string& name) const;
    void toggle_mod_expanded(const std::string& name);

private:
    const InstallContext& context_;
    ModsListing& listing_;
    JsonValue* mod_at(size_t i);
};

// The mod's fact line: its facts joined with " · ", or only its problem.
std::string mod_fact_text(const JsonValue& mod);
// The text key of a cheat's note ("" for none).
std::string cheat_note_key(const JsonValue& cheat);
// A file URL of a folder, percent-encoded so that any byte of the name stays part of the path.
std::string folder_url(const std::string& path);

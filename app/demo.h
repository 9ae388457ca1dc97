// Demo mode: "VRNHW_LAUNCHER_DEMO" names a fixed state the launcher starts in, mostly without a
// real game copy or a real run, so that every screen can be shown and photographed.
#pragma once

#include <string>
#include <vector>

extern bool demo_sticks;  // the controls page shows fixed stick positions instead of live ones

// The address of the project's releases page the update scenarios show.
std::string demo_releases_page();

// The update check found a new offer: in the scenario "update" it is downloaded at once, on the
// update screen.
void on_new_update_offer();

// Called once after start-up; any name is accepted (unknown names leave the choice screen).
void apply_demo_scenario(const std::string& name);
// Hands every line that parses as JSON to the builder event handler, in order.
void feed_builder_lines(const std::vector<std::string>& lines);

// The stored builder lines of the progress scenarios.
extern const std::vector<std::string> demo_progress_lines;
extern const std::vector<std::string> demo_failed_lines;
extern const std::vector<std::string> demo_done_lines;

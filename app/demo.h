// Demo mode: "VRNHW_LAUNCHER_DEMO" names a fixed state the launcher starts in, mostly without a
// real game copy or a real run, so that every screen can be shown and photographed.
#pragma once

#include <string>
#include <vector>

// The address of the project's releases page the update scenarios show.
std::string demo_releases_page();

// Called once after start-up; any name is accepted (unknown names leave the choice screen).
void apply_demo_scenario(const std::string& name);
// Called by the main loop before each frame. In the scenario "update" it takes the update
// check's result ahead of the frame's own poll: a new offer is downloaded at once, on the update
// screen, and the frame's polls go on from there as after any start of the download.
void demo_before_frame();
// The sticks page shows a pad with fixed stick positions and gyro rate instead of a live one.
void show_demo_sticks();
// Hands every line that parses as JSON to the builder event handler, in order.
void feed_builder_lines(const std::vector<std::string>& lines);

// The stored builder lines of the progress scenarios.
extern const std::vector<std::string> demo_progress_lines;
extern const std::vector<std::string> demo_failed_lines;
extern const std::vector<std::string> demo_done_lines;

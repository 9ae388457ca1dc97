// From "Play" to the running game: the mods code build (when there are mods and the tool), the
// graphics preparation (rerun at most twice after a failure), then the game start, or in a
// "--play" start the request to close the launcher and start the game after shutdown.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/tool_run.h"

extern ToolRun mods_build_run;       // the mods code build
extern ToolRun prepare_shaders_run;  // the graphics preparation
extern int32_t prepare_shaders_retries;    // failed preparations of this chain (Play resets it)
extern double shaders_done;                // the last progress line's two numbers
extern double shaders_total;
extern bool play_mode;              // a "--play" start with the game installed and current
extern bool shaders_progress_seen;  // a progress line arrived (never cleared)
extern bool play_after_exit;        // play mode is ready: leave the loop, start the game after
extern bool play_failed;            // the last chain's game start failed
// The mods page holds a report; cleared after a mods build so that the page lists again.
extern bool mods_report_loaded;

// folder/"Varnhollow.exe" when that is a regular file, else "".
std::string game_exe_path(const std::string& folder);
// Starts the game of that folder detached, with the folder as its working folder.
bool start_game(const std::string& folder);

void start_play_chain();
void start_prepare_shaders();
// The play-chain step of the frame: polls the live run and moves the chain on.
void poll_play_chain();
bool should_show_window();
bool wants_play_after_exit();
// After shutdown in play mode: starts the game from the install folder; whether it started.
bool start_game_after_exit();

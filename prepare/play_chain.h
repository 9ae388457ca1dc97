// From "Play" to the running game: the mods code build (when there are mods and the tool), the
// graphics preparation (rerun at most twice after a failure), then the game start, or in a
// "--play" start the request to close the launcher and start the game after shutdown.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/tool_run.h"

// folder/"Varnhollow.exe" when that is a regular file, else "".
std::string game_exe_path(const std::string& folder);
// Starts the game of that folder detached, with the folder as its working folder.
bool start_game(const std::string& folder);

class PlayChain {
public:
    ToolRun mods_build_run;                // the mods code build
    ToolRun prepare_shaders_run;           // the graphics preparation
    int32_t prepare_shaders_retries = 0;   // failed preparations of this chain (Play resets it)
    double shaders_done = 0;               // the last progress line's two numbers
    double shaders_total = 0;
    bool play_mode = false;              // a "--play" start with the game installed and current
    bool shaders_progress_seen = false;  // a progress line arrived (never cleared)
    bool play_after_exit = false;        // play mode is ready: leave the loop, start the game after
    bool play_failed = false;            // the last chain's game start failed

    void start_play_chain();
    void start_prepare_shaders();
    // The play-chain step of the frame: polls the live run and moves the chain on.
    void poll_play_chain();
    // The last poll left lines of a run for the next frame: the loop is busy.
    bool lines_waiting() const { return mods_build_run.lines_left() || prepare_shaders_run.lines_left(); }
    bool should_show_window() const;
    bool wants_play_after_exit() const;
    // After shutdown in play mode: starts the game from the install folder; whether it started.
    bool start_game_after_exit();

private:
    void start_the_game();
    void poll_mods_build();
    void poll_prepare_shaders();
};

// The program's one play chain.
PlayChain& play_chain();
// Replaces it with a fresh one (each test case starts from this).
PlayChain& renew_play_chain();

// From "Play" to the running game: the mods code build (when there are mods and the tool), the
// graphics preparation (rerun at most twice after a failure), then the game start, or in a
// "--play" start the request to close the launcher and start the game after shutdown.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/install_context.h"
#include "foundation/tool_run.h"

class ModsListing;

// folder/"Varnhollow.exe" when that is a regular file, else "".
std::string game_exe_path(const std::string& folder);
// Starts the game of that folder detached, with the folder as its working folder.
bool start_game(const std::string& folder);

class PlayChain {
public:
    // The game of the context's install folder; the mods listing that must list again after a
    // mods build.
    PlayChain(const InstallContext& context, ModsListing& mods_listing)
        : context_(context), mods_listing_(mods_listing) {}

    const ToolRun& mods_build_run() const { return mods_build_run_; }            // the mods code build
    const ToolRun& prepare_shaders_run() const { return prepare_shaders_run_; }  // the graphics preparation
    // Failed preparations of this chain (Play resets it).
    int32_t prepare_shaders_retries() const { return prepare_shaders_retries_; }
    double shaders_done() const { return shaders_done_; }  // the last progress line's two numbers
    double shaders_total() const { return shaders_total_; }
    bool play_mode() const { return play_mode_; }                          // a "--play" start with the game installed and current
    bool shaders_progress_seen() const { return shaders_progress_seen_; }  // a progress line arrived (never cleared)
    bool play_failed() const { return play_failed_; }                      // the last chain's game start failed

    // "Play": a new chain, with its failure and its count of failed preparations cleared.
    void play();
    // A "--play" start: the chain runs as for Play, and its game starts once the launcher has
    // closed.
    void start_play_mode();
    void start_play_chain();
    void start_prepare_shaders();
    // The play-chain step of the frame: polls the live run and moves the chain on.
    void poll_play_chain();
    // The last poll left lines of a run for the next frame: the loop is busy.
    bool lines_waiting() const { return mods_build_run_.lines_left() || prepare_shaders_run_.lines_left(); }
    bool should_show_window() const;
    bool wants_play_after_exit() const;
    // After shutdown in play mode: starts the game from the install folder; whether it started.
    bool start_game_after_exit();
    // The runs themselves, for tests that drive a run with their own tool or clock.
    ToolRun& mods_build_run_for_test() { return mods_build_run_; }
    ToolRun& prepare_shaders_run_for_test() { return prepare_shaders_run_; }

private:
    const InstallContext& context_;
    ModsListing& mods_listing_;
    ToolRun mods_build_run_;
    ToolRun prepare_shaders_run_;
    int32_t prepare_shaders_retries_ = 0;
    double shaders_done_ = 0;
    double shaders_total_ = 0;
    bool play_mode_ = false;
    bool shaders_progress_seen_ = false;
    bool play_after_exit_ = false;  // play mode is ready: leave the loop, start the game after
    bool play_failed_ = false;
    size_t mods_relayed_ = 0;    // bytes of the mods build's lines repeated in the launcher log
    size_t shaders_relayed_ = 0; // the same for the graphics preparation's notes
    void start_the_game();
    void poll_mods_build();
    void poll_prepare_shaders();
};

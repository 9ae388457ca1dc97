#include "prepare/play_chain.h"

#include "foundation/child_process.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "foundation/tool_run.h"
#include "prepare/mods_runs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

std::string game_exe_path(const std::string& folder) {
    std::string exe = join_path(folder, "Varnhollow.exe");
    return is_file(exe) ? exe : std::string();
}

bool start_game(const std::string& folder) {
    std::string exe = game_exe_path(folder);
    log_line("play: %s", exe.empty() ? "no game in the folder" : exe.c_str());
    if (exe.empty()) return false;
    std::string err;
    if (!plat_start_detached({exe}, folder, err)) {
        log_line("play: CreateProcess failed (%lu)", static_cast<unsigned long>(errno));
        return false;
    }
    return true;
}

namespace {
const char shaders_prefix[] = "prepare-shaders:";

// The launcher log repeats a run's lines up to this many bytes; past it, one line says where the
// rest is. A tool that floods its output must not fill the launcher log (its own log is bounded
// by the runner).
constexpr size_t max_relayed_bytes = 1 << 20;

// Logs a run's line while the run's lines logged so far stay within the bound; the first one past
// it logs the note instead, and the rest nothing.
void relay_line(size_t& relayed, const std::string& text, const char* note) {
    if (relayed > max_relayed_bytes) return;
    relayed += text.size();
    log_line("%s", relayed <= max_relayed_bytes ? text.c_str() : note);
}
}  // namespace

void PlayChain::start_the_game() {
    if (play_mode_)
        play_after_exit_ = true;
    else
        play_failed_ = !start_game(context_.install_dir);
}

void PlayChain::poll_mods_build() {
    if (!mods_build_run_.poll([this](const std::string& line) {
            if (!line.empty()) relay_line(mods_relayed_, "mods: " + line,
                                             "mods: further lines of this build are left out of this log; they are "
                                             "in varnhollow-mods.log");
        }))
        return;
    const int32_t code = mods_build_run_.exit_code();
    if (code != 0)
        log_line("mods: the code of the mods' patches and cheats was not built (exit code %d): "
                 "the game starts without it", code);
    mods_listing_.forget_report();
    start_prepare_shaders();
}

void PlayChain::poll_prepare_shaders() {
    if (!prepare_shaders_run_.poll([this](const std::string& line) {
            unsigned long long done = 0, total = 0;
            if (std::sscanf(line.c_str(), "prepare-shaders: %llu of %llu", &done, &total) == 2) {
                shaders_done_ = static_cast<double>(done);
                shaders_total_ = static_cast<double>(total);
                shaders_progress_seen_ = true;
            } else if (line.compare(0, sizeof shaders_prefix - 1, shaders_prefix) == 0) {
                relay_line(shaders_relayed_, line,
                           "prepare-shaders: further lines of this run are left out of this log; they are in "
                           "varnhollow-prepare.log");
            }
        }))
        return;
    const int32_t code = prepare_shaders_run_.exit_code();
    if (code != 0) {
        int32_t failures_before = prepare_shaders_retries_++;
        if (failures_before <= 1) {
            log_line("prepare-shaders: exit code %d, again without the shaders it was on", code);
            start_prepare_shaders();
            return;
        }
    }
    start_the_game();
}

void PlayChain::play() {
    play_failed_ = false;
    prepare_shaders_retries_ = 0;
    start_play_chain();
}

void PlayChain::start_play_mode() {
    play_mode_ = true;
    start_play_chain();
}

void PlayChain::start_play_chain() {
    std::string python = find_python(context_.install_dir);
    std::string mods = mods_dir_path(context_);
    std::string tool = join_path(context_.install_dir, "tools/mods_code.py");
    if (is_dir(mods) && !python.empty() && is_file(tool)) {
        mods_build_run_.start({python, tool, "build"}, context_.install_dir,
                              join_path(context_.install_dir, "varnhollow-mods.log"));
        mods_relayed_ = 0;
        return;
    }
    start_prepare_shaders();
}

void PlayChain::start_prepare_shaders() {
    // A missing game is passed on as an empty program: the run fails at once and counts as a
    // failed preparation.
    std::string exe = game_exe_path(context_.install_dir);
    shaders_done_ = 0;
    shaders_total_ = 0;
    prepare_shaders_run_.start({exe, "--prepare-shaders"}, context_.install_dir,
                               join_path(context_.install_dir, "varnhollow-prepare.log"));
    shaders_relayed_ = 0;
}

void PlayChain::poll_play_chain() {
    if (mods_build_run_.live()) {
        poll_mods_build();  // a preparation it starts is polled from the next frame on
        return;
    }
    if (prepare_shaders_run_.live()) poll_prepare_shaders();
}

bool PlayChain::should_show_window() const { return !play_mode_ || shaders_progress_seen_; }

bool PlayChain::wants_play_after_exit() const { return play_after_exit_; }

bool PlayChain::start_game_after_exit() {
    if (!play_after_exit_) return false;
    return start_game(context_.install_dir);
}

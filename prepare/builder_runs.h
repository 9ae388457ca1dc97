// The three runs of a preparation: the check of a game copy, the copy of the builder into a
// separate install folder and the setup run itself; the folder choices that lead to them, the
// answers to the hardware question, stopping, and the quit gate. Interface thread only, except
// on_folder_picked.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/json.h"

struct ChildProcess;

// 0 no game copy, 1 check running, 2 last check failed, 3 dump_dir is good,
// 4 no copy needed: the install folder already holds the built game data.
extern int32_t dump_state;
extern std::string dump_check_path;  // the folder the last check looked at
extern std::string dump_error_key;   // text key of the last check failure
extern JsonValue dump_error_args;    // its placeholder values, or the null value

extern std::mutex dialog_mutex;  // guards dialog_path and dialog_id
extern std::string dialog_path;
extern int32_t dialog_id;  // 0 nothing pending, 1 game copy, 2 install folder

extern bool full_rebuild;  // the next setup run is a full rebuild

extern ChildProcess* dump_check_run;
extern ChildProcess* install_copy_run;
extern ChildProcess* setup_run;

void start_dump_check(const std::string& folder);
// The folder chooser's answer (any thread): an empty path means cancelled.
void on_folder_picked(const std::string& path, int purpose);
void poll_folder_dialog();
void handle_dropped_folder(const std::string& path);
void start_prepare();
void start_setup_run();
void poll_install_copy();
void poll_dump_check();
void poll_setup_run();
void answer_hw_question(bool yes);
void stop_preparation();
// True once after a stop that closing the window asked for: the window is to close now.
bool take_preparation_quit_request();
// "Go on" in the stop question: closes it and returns to the hardware question when that was
// waiting for an answer when the question opened.
void dismiss_stop_question();
bool request_quit();
void stop_prepare_jobs();

// The processor count passed to the builder: "VRNHW_LAUNCHER_CPUS" when set and not empty,
// else the logical cores (at least 1).
std::string builder_cpu_count();

// One tool run as a hidden child process: its output lines through a reader thread, answers on
// its standard input, its end and exit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct ChildProcess;  // defined in child_process.cpp

// The Python interpreter for tools under root: the one shipped under root when it is a file
// (plat_python_relative_path: "deps/python/bin/python3", on Windows "deps\\python\\python.exe"),
// else "VRNHW_PYTHON" when set and not empty, else "".
std::string find_python(const std::string& root);
// Never null: a start that fails is reported through the run ("cannot start: " line, code -1).
// line_cap is the longest output line kept whole (max_line_bytes unless a run expects more).
ChildProcess* start_child_process(const std::vector<std::string>& args, const std::string& cwd,
                                  const std::string& log_path, size_t line_cap = 0);
bool child_pop_line(ChildProcess* run, std::string& line);
// What the waiting lines hold now (bounded by max_waiting_bytes, plus the lines of one read).
size_t child_waiting_bytes(ChildProcess* run);
// The reader waits for the interface to take lines: the queue is full.
bool child_reader_waits(ChildProcess* run);
void child_send_line(ChildProcess* run, const std::string& text);
bool child_poll_exit(ChildProcess* run, int32_t* exit_code);
void child_kill(ChildProcess* run);
void destroy_child_process(ChildProcess* run);

// The longest output line that is kept by default: the rest of a longer line, up to its line
// feed, is dropped (a tool that writes without end must not fill the memory).
extern const size_t max_line_bytes;  // 1 MiB

// What the waiting lines of one run may hold before its reader stops reading: the tool then
// waits on its full pipe until the interface has taken lines, so a tool that writes faster than
// the frames take its lines neither loses any nor fills the memory. A single line longer than
// this still passes, alone.
extern const size_t max_waiting_bytes;  // 8 MiB

// What a run's log may hold: past it the rest of the output is left out of the log (the lines
// still reach the interface), and the end of the output adds one line that says how many bytes
// were left out. A tool that floods its output must not fill the disk.
extern const uint64_t max_log_bytes;  // 64 MiB

// The line splitter of a run's output: a line feed ends a line (one carriage return before it is
// cut), every other byte joins the unfinished line in partial, up to cap bytes (max_line_bytes
// when 0); cutting is set while the rest of a longer line is dropped. Returns how many lines
// began to be cut here.
size_t split_output(std::string& partial, std::deque<std::string>& lines, const char* data, size_t size,
                    bool& cutting, size_t cap = 0);
// The end of the output: an unfinished line is handed on as it is (a carriage return stays).
void finish_output(std::string& partial, std::deque<std::string>& lines);
// "x.log" -> "x-previous.log": where a tool log keeps its older copy.
std::string previous_log_path(const std::string& log_path);

// The runner of the tools: one child per run, its output read by a thread of its own into a
// locked line queue that the interface thread drains each frame.
#include "foundation/child_process.h"

#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "foundation/wake.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

struct ChildProcess {
    std::mutex mutex;                // guards lines, partial, finished, queued_bytes and closing
    std::condition_variable taken;   // the interface took lines, or the run is being destroyed
    std::thread reader;              // not joinable when the start failed
    std::deque<std::string> lines;   // complete lines, oldest first, without line ends
    size_t queued_bytes = 0;         // what the waiting lines hold, their bookkeeping included
    bool reader_waits = false;       // the reader waits for room in the queue
    bool closing = false;            // destroy has begun: the reader stops waiting for room
    size_t line_cap = max_line_bytes;  // the longest line kept whole
    std::string partial;             // output after the last line feed
    bool cutting = false;            // the rest of an over-long line is being dropped
    size_t log_line_bytes = 0;       // bytes of the unfinished line written to the log
    bool log_cutting = false;        // the log drops the rest of an over-long line
    std::FILE* log = nullptr;        // the run's log; absent without a path or when unopenable
    std::string log_path;            // its name, for the launcher log's note when it is full
    uint64_t log_written = 0;        // bytes in the log so far (the launcher's notes included)
    uint64_t log_left_out = 0;       // output bytes not written since the log reached max_log_bytes
    bool log_full = false;
    bool log_at_line_start = true;   // the last byte written was a line feed (or none was written)
    bool finished = false;           // the output has ended and so has the process (or the start failed)
    int32_t exit_code = -1;          // -1 until read
    PlatChild process;               // the child's job and pipes; not running once reaped or never started
    bool killed = false;             // the launcher ended the job
};

namespace {

const size_t read_chunk = 4096;

// A waiting line costs its text and the string that holds it.
size_t line_cost(const std::string& line) { return line.size() + sizeof(std::string); }

// Writes to the run's log while it holds less than max_log_bytes, and returns how much it took;
// what does not fit is not written (a tool that floods its output must not fill the disk).
size_t log_write(ChildProcess* run, const char* data, size_t size) {
    if (!run->log || run->log_full || size == 0) return 0;
    size_t room = static_cast<size_t>(std::min<uint64_t>(max_log_bytes - run->log_written, size));
    std::fwrite(data, 1, room, run->log);
    run->log_written += room;
    if (room > 0) run->log_at_line_start = data[room - 1] == '\n';
    if (room < size) {
        run->log_full = true;
        log_line("builder: %s has reached %llu MiB; the rest of this run's output is left out of it",
                 run->log_path.c_str(), static_cast<unsigned long long>(max_log_bytes >> 20));
    }
    return room;
}

// Copies the chunk to the run's log as it came, but for the rest of a line longer than
// max_line_bytes, which is dropped up to its line feed in place of a note that says so. Once
// the log is full, the output from there on is only counted.
void log_output(ChildProcess* run, const char* data, size_t size) {
    if (run->log_full) {
        run->log_left_out += size;
        return;
    }
    size_t at = 0;
    while (at < size) {
        const char* lf = static_cast<const char*>(std::memchr(data + at, '\n', size - at));
        size_t end = lf ? static_cast<size_t>(lf - data) + 1 : size;
        size_t content = (lf ? end - 1 : end) - at;
        size_t written_to = at;  // the chunk's bytes up to here are in the log, or dropped by the line cut
        if (!run->log_cutting) {
            size_t room = run->line_cap - run->log_line_bytes;
            if (content <= room) {
                written_to = at + log_write(run, data + at, end - at);
                run->log_line_bytes = lf ? 0 : run->log_line_bytes + content;
            } else {
                if (run->log) {
                    written_to = at + log_write(run, data + at, room);
                    const std::string note = "\n[launcher: this output line is longer than " +
                                             std::to_string(run->line_cap) +
                                             " bytes; the rest of it, up to its line feed, was dropped]\n";
                    log_write(run, note.data(), note.size());
                } else {
                    log_line("builder: an output line longer than %llu bytes was cut",
                             static_cast<unsigned long long>(run->line_cap));
                }
                run->log_cutting = !lf;
                run->log_line_bytes = 0;
            }
        } else if (lf) {
            run->log_cutting = false;  // the note has ended the line in the log already
        }
        if (run->log_full) {
            run->log_left_out += size - written_to;
            break;
        }
        at = end;
    }
    // Each chunk reaches the file as it came: a launcher that is killed leaves the output so far.
    if (run->log) std::fflush(run->log);
}

// The end of the output: a full log says, on a line of its own, how much was left out of it.
void finish_log(ChildProcess* run) {
    if (!run->log) return;
    if (run->log_full) {
        if (!run->log_at_line_start) std::fputc('\n', run->log);
        std::fprintf(run->log, "[launcher: the log stops at %llu MiB; the %llu bytes of output after that were left out]\n",
                     static_cast<unsigned long long>(max_log_bytes >> 20),
                     static_cast<unsigned long long>(run->log_left_out));
    }
    std::fflush(run->log);
}

// Writes the chunk to the log and splits it into the run's lines. Then, while the waiting lines
// are over their bound, the reader reads no further (the tool blocks on its pipe) until the
// interface has taken some or the run is being destroyed.
void run_split(ChildProcess* run, const char* data, size_t size) {
    log_output(run, data, size);
    std::unique_lock<std::mutex> lock(run->mutex);
    const size_t before = run->lines.size();
    split_output(run->partial, run->lines, data, size, run->cutting, run->line_cap);
    for (size_t i = before; i < run->lines.size(); ++i) run->queued_bytes += line_cost(run->lines[i]);
    while (!run->closing && run->queued_bytes >= max_waiting_bytes) {
        run->reader_waits = true;
        run->taken.wait(lock);
    }
    run->reader_waits = false;
}

void run_start_failed(ChildProcess* run, const std::string& program) {
    std::string text = "cannot start: " + program + "\n";
    run_split(run, text.data(), text.size());
    std::lock_guard<std::mutex> lock(run->mutex);
    run->finished = true;
}

void reader_main(ChildProcess* run) {
    plat_name_this_thread("setup-output");
    char buf[read_chunk];
    while (size_t n = plat_child_read(run->process, buf, sizeof buf)) {
        run_split(run, buf, n);
        wake_main_loop();
    }
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        finish_output(run->partial, run->lines);
    }
    finish_log(run);
    wake_main_loop();
    // The process may outlive its output, and its end is a result like a line: the loop is woken
    // for it too, and the poll after that sees the end at once.
    plat_child_wait_end(run->process);
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        run->finished = true;
    }
    wake_main_loop();
}

// After the job is ended the child goes at once; a bounded wait keeps a child stuck in the kernel
// from freezing the interface (its job then stays a zombie until the launcher exits).
void reap_after_kill(ChildProcess* run) {
    int code = 0;
    for (int i = 0; i < 400 && plat_child_running(run->process); ++i) {
        if (plat_child_exited(run->process, code)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

const size_t max_line_bytes = size_t{1} << 20;
const size_t max_waiting_bytes = size_t{8} << 20;
const uint64_t max_log_bytes = uint64_t{64} << 20;

size_t split_output(std::string& partial, std::deque<std::string>& lines, const char* data, size_t size,
                    bool& cutting, size_t cap) {
    const size_t max_line = cap ? cap : max_line_bytes;
    size_t cut = 0;
    for (size_t i = 0; i < size; ++i) {
        char c = data[i];
        if (c == '\n') {
            // In a cut line this drops the one byte that a carriage return may keep beyond the cap.
            if (!partial.empty() && partial.back() == '\r') partial.pop_back();
            lines.push_back(std::move(partial));
            partial.clear();
            cutting = false;
        } else if (partial.size() < max_line || (partial.size() == max_line && c == '\r')) {
            // One carriage return beyond the cap may still be the line's end.
            partial.push_back(c);
        } else if (!cutting) {
            cutting = true;
            ++cut;
        }
    }
    return cut;
}

void finish_output(std::string& partial, std::deque<std::string>& lines) {
    if (!partial.empty()) lines.push_back(std::move(partial));
    partial.clear();
}

std::string previous_log_path(const std::string& log_path) {
    std::string stem = log_path.size() >= 4 ? log_path.substr(0, log_path.size() - 4) : log_path;
    return stem + "-previous.log";
}

std::string find_python(const std::string& root) {
    std::string shipped = join_path(root, plat_python_relative_path);
    if (is_file(shipped)) return shipped;
    return plat_env("VRNHW_PYTHON");
}

ChildProcess* start_child_process(const std::vector<std::string>& args, const std::string& cwd,
                                  const std::string& log_path, size_t line_cap) {
    ChildProcess* run = new ChildProcess;
    if (line_cap) run->line_cap = line_cap;
    std::string joined;
    for (const std::string& a : args) {
        if (!joined.empty()) joined += ' ';
        joined += a;
    }
    log_line("builder: %s (in %s, its log %s)", joined.c_str(), cwd.c_str(), log_path.c_str());

    if (!log_path.empty()) {
        std::string prev = previous_log_path(log_path);
        plat_remove_file(prev);
        plat_rename(log_path, prev);
        run->log = plat_open_for_writing(log_path);
        run->log_path = log_path;
    }

    std::string program = args.empty() ? std::string() : args[0];
    // A NUL byte would cut an argument or the folder short on its way to the system (or split an
    // argument in two): such a run starts nothing, on every system.
    bool nul = cwd.find('\0') != std::string::npos;
    for (const std::string& a : args) nul = nul || a.find('\0') != std::string::npos;
    if (nul) log_line("builder: a NUL byte in an argument or the folder; nothing is started");
    if (nul || !plat_spawn_child(args, cwd, run->process)) {
        run_start_failed(run, program);
        return run;
    }
    try {
        run->reader = std::thread(reader_main, run);
    } catch (const std::system_error&) {
        // Without a reader the run would never finish and every caller would wait for ever.
        plat_end_child_job(run->process);
        reap_after_kill(run);
        plat_close_child(run->process);
        run_start_failed(run, program);
    }
    return run;
}

bool child_pop_line(ChildProcess* run, std::string& line) {
    if (!run) return false;
    std::lock_guard<std::mutex> lock(run->mutex);
    if (run->lines.empty()) return false;
    line = std::move(run->lines.front());
    run->lines.pop_front();
    run->queued_bytes -= line_cost(line);
    if (run->reader_waits && run->queued_bytes < max_waiting_bytes) run->taken.notify_one();
    return true;
}

size_t child_waiting_bytes(ChildProcess* run) {
    if (!run) return 0;
    std::lock_guard<std::mutex> lock(run->mutex);
    return run->queued_bytes;
}

bool child_reader_waits(ChildProcess* run) {
    if (!run) return false;
    std::lock_guard<std::mutex> lock(run->mutex);
    return run->reader_waits;
}

void child_send_line(ChildProcess* run, const std::string& text) {
    if (!run) return;
    plat_child_write(run->process, text + "\n");
}

bool child_poll_exit(ChildProcess* run, int32_t* exit_code) {
    if (!run) return false;
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        if (!run->finished || !run->lines.empty()) return false;
    }
    if (plat_child_running(run->process)) {
        int code = 0;
        if (!plat_child_exited(run->process, code)) return false;
        run->exit_code = (run->killed && code == plat_killed_exit_code) ? 1 : code;
    }
    if (exit_code) *exit_code = run->exit_code;
    return true;
}

void child_kill(ChildProcess* run) {
    if (!run || !plat_child_running(run->process)) return;
    plat_end_child_job(run->process);
    run->killed = true;
}

void destroy_child_process(ChildProcess* run) {
    if (!run) return;
    plat_end_child_job(run->process);
    if (run->reader.joinable()) {
        {
            // A reader that waits for room in the queue would never see the cancelled read.
            std::lock_guard<std::mutex> lock(run->mutex);
            run->closing = true;
        }
        run->taken.notify_one();
    }
    if (program_ending() && run->reader.joinable()) {
        // On the way out of the process the reader may be stuck in a wake-up of a display that
        // is gone (or be the very thread that is exiting): its tool is ended, the reader is left
        // to the process's end, and the run stays allocated for it.
        plat_child_cancel_read(run->process);
        run->reader.detach();
        return;
    }
    if (run->reader.joinable()) {
        plat_child_cancel_read(run->process);
        run->reader.join();
    }
    if (plat_child_running(run->process)) reap_after_kill(run);
    plat_close_child(run->process);
    if (run->log) std::fclose(run->log);
    delete run;
}

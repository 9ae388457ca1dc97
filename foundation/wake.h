// Waking the interface loop from a background thread. The loop sleeps up to 50 ms between
// frames; a thread that has just queued a result (a tool's output line, an update answer, a
// chosen folder) calls wake_main_loop so that the result shows in the next frame. The loop
// itself owns the way it is woken: it installs the hook once at start-up. Without a hook the
// call does nothing and the result waits for the loop's own timeout, as before.
#pragma once

using WakeHook = void (*)();

// Installs (or, with nullptr, removes) the hook. Called by the interface thread at start-up.
void set_wake_hook(WakeHook hook);
// Safe from any thread, at any rate: the hook is expected to coalesce repeated calls.
void wake_main_loop();

// The program is ending: an exit has begun, because main returned or because a library called
// exit (libX11 does when the display goes away, from whichever thread noticed it). From then on
// wake_main_loop never calls the hook again, since the hook reaches the display, and the runs
// destroyed on the way out do not wait for their reader threads, which may be stuck in a wake-up
// that reached a display that is gone. Safe from any thread; it cannot be undone.
void mark_program_ending();
bool program_ending();

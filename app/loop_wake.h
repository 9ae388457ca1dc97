// Wakes the main loop's event wait when a background thread has queued a result, so the result
// shows in the next frame instead of after the rest of the wait. At most one wake-up event is
// in the queue at a time: a tool that prints thousands of lines a second costs one per pass.
#pragma once

// Registers the event type and installs the wake hook of the foundation. Call after compat_init.
void install_loop_wake();
// Removes the hook; call before compat_quit.
void remove_loop_wake();
// Called by the loop once its wait has returned, before it polls the runs: a result queued
// from now on pushes a new wake-up event.
void rearm_loop_wake();

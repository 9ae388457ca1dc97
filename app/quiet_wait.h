// When the loop's idle wait may skip the window library's full round. Each of the library's
// waits pumps every source it knows two or three times (the display connection, gamepad
// hot-plug, input methods) before it sleeps: on an idle launcher, 20 times a second, that round
// costs as much again as the sleep itself. Once nothing has come for about a second, most idle waits only
// sleep on the display connection and the loop's wake-up, and pump when one of them stirs;
// every tenth is the library's own, so what only its round notices (a gamepad plugged in, a
// delayed focus change, the screen saver's keep-alive) still shows within half a second.
#pragma once

class QuietWaitRule {
public:
    // Waits in a row with nothing before quiet ones begin: about a second of 50 ms waits.
    static constexpr int IDLE_WAITS_FIRST = 20;
    // Every this many idle waits one is the window library's own.
    static constexpr int FULL_WAIT_EVERY = 10;
    // Shorter waits (a busy frame, work left for the next pass) are always the library's own.
    static constexpr int QUIET_TIMEOUT_MIN_MS = 50;

    // Whether the next wait, of timeout_ms, may be a quiet one. With a gamepad attached the
    // library reads it in its rounds: every wait is its own.
    bool next_is_quiet(int timeout_ms, bool pads_attached) const {
        return timeout_ms >= QUIET_TIMEOUT_MIN_MS && !pads_attached && empty_waits_ >= IDLE_WAITS_FIRST &&
               quiet_in_row_ < FULL_WAIT_EVERY - 1;
    }

    // After a wait: whether anything stirred (an event came, or the display connection had
    // something, even if it made no event) and whether the wait was a quiet one.
    void after(bool stirred, bool quiet) {
        if (stirred)
            empty_waits_ = 0;
        else if (empty_waits_ < IDLE_WAITS_FIRST)
            ++empty_waits_;
        quiet_in_row_ = quiet ? quiet_in_row_ + 1 : 0;
    }

private:
    int empty_waits_ = 0;   // waits in a row in which nothing stirred
    int quiet_in_row_ = 0;  // quiet waits since the library's own last one
};

/*
 * Keeps open_gamepads in step with the main loop's add and remove events. An add opens the pad and
 * keeps it only if no open pad has its id, a remove closes and drops the pad with that id, and
 * close_all_gamepads closes every pad and empties the list.
 */
#include "app/gamepads.h"

#include <algorithm>

std::vector<CompatGamepad*> open_gamepads;

bool handle_gamepad_event(const CompatEvent& e) {
    if (compat_is_gamepad_added(e)) {
        CompatGamepad* pad = compat_open_gamepad(compat_added_gamepad_index(e));
        if (!pad) return true;
        // A pad may be reported again (the add events of pads present at start come as well).
        CompatPadId id = compat_gamepad_id(pad);
        // The fresh handle is closed and the earlier one kept, so additions here never repeat an
        // id.
        for (CompatGamepad* p : open_gamepads) {
            if (compat_gamepad_id(p) == id) {
                compat_close_gamepad(pad);
                return true;
            }
        }
        open_gamepads.push_back(pad);
        return true;
    }
    if (compat_is_gamepad_removed(e)) {
        CompatPadId id = compat_removed_gamepad_id(e);
        auto it = std::find_if(open_gamepads.begin(), open_gamepads.end(),
                               [id](CompatGamepad* p) { return compat_gamepad_id(p) == id; });
        // A remove for a pad not in the list is still reported as handled.
        if (it != open_gamepads.end()) {
            compat_close_gamepad(*it);
            open_gamepads.erase(it);
        }
        return true;
    }
    return false;
}

void close_all_gamepads() {
    for (CompatGamepad* p : open_gamepads) compat_close_gamepad(p);
    open_gamepads.clear();
}

// The program's one set of objects: the model (the install's context, the preparation, the
// update client, the play chain, the mods listing and view) and the interface's own state (the
// binding capture, the full-rebuild request, the stick calibration, the frame state).
#pragma once

#include "app/binding_capture.h"
#include "app/frame_state.h"
#include "app/full_rebuild_request.h"
#include "app/stick_calibration.h"
#include "prepare/launcher_model.h"

struct Program : LauncherModel {
    BindingCapture binding_capture;
    FullRebuildRequest full_rebuild_request;
    StickCalibration stick_calibration;
    FrameState frame_state;
};

// Made on its first use, destroyed at exit like any function-local static.
Program& program();
// Replaces every object with a fresh one on the same install context (each test case starts
// from this). The old objects' runs end with them; a check or download thread goes on, and the
// new update client sees its end.
Program& renew_program();

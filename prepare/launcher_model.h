// The launcher's model: the install's context and the objects that move its flows, each handed
// at construction what it works on, so that none reaches another through a global. The
// program holds one (app/program.h); a test of prepare/ holds its own.
#pragma once

#include <cstdint>

#include "foundation/install_context.h"
#include "prepare/builder_runs.h"
#include "prepare/mods_report.h"
#include "prepare/mods_runs.h"
#include "prepare/play_chain.h"
#include "prepare/update_client.h"

struct LauncherModel {
    InstallContext context;
    UpdateClient update_client{context};
    ModsListing mods_listing{context};
    Preparation preparation{context};
    PlayChain play_chain{context, mods_listing};
    ModsView mods_view{context, mods_listing};

    LauncherModel() = default;
    LauncherModel(const LauncherModel&) = delete;
    LauncherModel& operator=(const LauncherModel&) = delete;
};

// What a fresh model takes over from the one it replaces: the install's facts, which are the
// caller's to set, and the mods view's revision, which goes on counting so that layouts cached
// for an earlier report are redone.
inline void take_over_from(LauncherModel& fresh, const LauncherModel& before) {
    fresh.context = before.context;
    fresh.mods_view.report_revision = before.mods_view.report_revision + 1;
}

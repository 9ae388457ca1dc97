// Made-up states of the preparation's model for tests that draw or judge a state no run has
// reported: the model's own state, changed, then shown whole.
#pragma once

#include "prepare/progress.h"

template <typename Change>
void change_scene(PrepareProgress& model, Change change) {
    PrepareScene scene = model.scene();
    change(scene);
    model.show_scene_for_demo(scene);
}

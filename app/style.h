// The interface library's style for the launcher: ImGui's dark style with no window padding,
// transparent windows over the launcher's own background, and no stock focus highlight (the
// launcher's widgets draw their own focus frames).
#pragma once

void apply_launcher_style();

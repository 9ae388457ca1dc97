// Screen 5: the launcher was started without the rest of its release archive.
#pragma once

void draw_missing_body();

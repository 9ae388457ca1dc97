// Screen 4: the offer of a newer release, its download and installation, and a failure.
#pragma once

void draw_update_body();
void draw_update_footer();

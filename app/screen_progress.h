// Screen 1, the progress of a preparation (steps, percentage, stop, finished and failed
// states), and screen 2, the builder's hardware question.
#pragma once

#include <string>

#include "foundation/json.h"
#include "prepare/progress.h"

void draw_progress_body();
void draw_progress_footer();
void draw_hw_question_body();

// "36%": the share in whole percent, truncated.
std::string percent_text(double fraction);
// Rows shown: six, seven when the platform includes Linux (the Steam Deck package).
int progress_row_count();
// Height given to one step row, from the top of the rows and the room reserved below them.
float progress_row_pitch(float rows_top, float reserve, int rows);
// A text of the preparation in the language in use ("" for none).
std::string shown_text(const TextRef& text);
// The detail text beside a step row ("took 1m 15s", "about 1 min left", ...; "" for none).
std::string step_detail(int row, double expected_full_build_secs);
// Detail key of a hardware case: code + ".layer" for no_shader_object with a truthy layer,
// else code + ".d".
std::string hw_detail_key(const std::string& code, const JsonValue& args);

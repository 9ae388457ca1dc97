// The language page of the ready screen: the launcher's own language and the game's text
// language.
#pragma once

void draw_language_page();

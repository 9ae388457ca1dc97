// The mods page of the ready screen: the mods found in the mods folder in the order in which
// they apply, with their facts, moves, switches and cheat lists.
#pragma once

#include <cstddef>
#include <string>

#include "prepare/mods_report.h"

void draw_mods_page();
// How many cards the last frame drew (the others lay outside the visible area).
size_t mods_page_cards_drawn();

// "Open mods folder": creates the folder when it is missing, then opens it only when it is a
// folder; anything else (a file that mods_dir names, say) is logged and never handed to the
// opener. True when it was opened.
bool open_mods_folder(const std::string& path);
// The system's URL opener (tests put their own here).
extern int (*mods_folder_opener)(const char* url);

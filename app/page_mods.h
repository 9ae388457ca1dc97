// The mods page of the ready screen: the mods found in the mods folder in the order in which
// they apply, with their facts, moves, switches and cheat lists.
#pragma once

#include "app/mods_report.h"

void draw_mods_page();

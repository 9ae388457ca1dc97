/*
 * Holds the single current screen, which starts on the choice screen.
 */
#include "prepare/screen.h"

Screen screen = Screen::choice;

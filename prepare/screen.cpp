#include "prepare/screen.h"

uint32_t screen = 0;

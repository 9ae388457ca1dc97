#include "app/assets.h"

void load_assets(SDL_Renderer*, float) {}

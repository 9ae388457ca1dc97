// The embedded fonts, images and icons, turned into fonts and textures at the interface scale.
#pragma once

struct SDL_Renderer;

void load_assets(SDL_Renderer* renderer, float scale);

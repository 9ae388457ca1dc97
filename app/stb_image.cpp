// stb's PNG reader, compiled into the program from stb's header: the embedded images and the window
// icon are PNG files, and the program needs no image library at run time.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

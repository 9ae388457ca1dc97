// Drawing an SVG icon into pixels: librsvg on Linux (svg_librsvg.cpp, loaded on first use), and
// nothing on Windows (svg_unavailable.cpp), whose program carries every icon size drawn at build
// time instead.
#pragma once

#include <cstddef>
#include <vector>

// Draws the document into n × n straight (not premultiplied) R, G, B, A bytes, scaled by n ÷ its
// width, on a transparent start. False when it cannot be drawn; rgba is then left as it was.
bool draw_svg(const unsigned char* svg, size_t size, int n, std::vector<unsigned char>& rgba);

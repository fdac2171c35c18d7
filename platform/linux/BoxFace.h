#pragma once

#include "platform/PixelLayer.h"

#include <cstdint>
#include <string>

// The box's background colour, 0xRRGGBB.
inline constexpr std::uint32_t BoxFace = 0xF0F0F0;

// Where the parts of an error box lie, in its own pixels.
struct TBoxLayout {
    int Width, Height, TextLeft, TextTop, ButtonLeft, ButtonTop;
};

// The box for that text on a screen of that width.
TBoxLayout LayOutBox(const std::string& text, int screenWidth);

// Fills the whole layer, of the box's size, with the box.
void DrawBox(const TPixelLayer& layer, const TBoxLayout& box, const std::string& text);

bool OnButton(const TBoxLayout& box, int x, int y);

#pragma once

#include "platform/PixelLayer.h"

#include <cstdint>
#include <string>
#include <utility>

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

// OK as a button on every desktop: a press of the first pointer button on it, and the release
// on it, dismiss the box. Enter, Escape and Space dismiss it too, each desktop's codes for them
// read where its keys come in.
class TBoxButton {
public:
    explicit TBoxButton(const TBoxLayout& box) : Box(box) {}
    void Press(int x, int y) { Pressed = OnButton(Box, x, y); }
    // Whether this release dismisses the box.
    bool Released(int x, int y) { return std::exchange(Pressed, false) && OnButton(Box, x, y); }

private:
    TBoxLayout Box;
    bool Pressed = false;
};

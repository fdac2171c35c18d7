#pragma once

#include "platform/PixelLayer.h"
#include "platform/linux/Text.h"

#include <cstdint>
#include <string>
#include <utility>

// The box's background colour, 0xRRGGBB.
inline constexpr std::uint32_t BoxFace = 0xF0F0F0;

// Where the parts of an error box lie, in its own pixels.
struct TBoxLayout {
    int Width, Height, TextLeft, TextTop, ButtonLeft, ButtonTop;
    // Where the text wraps and where it is cut.
    TTextFrame TextFrame;
};

// The box for that text on a screen of that size: as wide as the text needs, within a readable
// width and the screen; the text wraps in it, and a text too long for the screen's height ends in
// an ellipsis.
TBoxLayout LayOutBox(const std::string& text, int screenWidth, int screenHeight);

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

// The error box's face, drawn by the program itself on both Linux desktops: an error icon,
// the text and an OK button.

#include "platform/linux/BoxFace.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Sizes, paints and hit-tests the box from one set of constants. LayOutBox measures the wrapped
// text first and derives the other positions from it; DrawBox and OnButton then take that same
// layout, so the painted button and the area that answers the pointer agree. Painting goes from
// back to front, later fills covering earlier ones.
constexpr std::uint32_t Face = BoxFace, Ink = 0x000000, Frame = 0x7A7A7A, IconRed = 0xD83B2F, White = 0xFFFFFF;
constexpr int Margin = 20, IconSize = 32, ButtonWidth = 88, ButtonHeight = 28, TextPixels = 15;

}  // namespace

TBoxLayout LayOutBox(const std::string& text, int screenWidth, int screenHeight) {
    // Lines of about 75 characters; a box keeps this far from the screen's edges.
    constexpr int ReadableWidth = 640, ScreenEdge = 20, LeastWidth = 300;
    TBoxLayout box{};
    box.TextLeft = Margin + IconSize + Margin;
    // The outer max keeps this at LeastWidth or more on a narrow screen, as std::clamp below needs
    // its upper bound no lower than its lower one.
    const int mostWidth = std::max(LeastWidth, std::min(ReadableWidth, screenWidth - 2 * ScreenEdge));
    const int belowText = Margin + ButtonHeight + Margin / 2 + 4;
    box.TextFrame = {mostWidth - box.TextLeft - Margin, std::max(TextPixels, screenHeight - 2 * ScreenEdge - Margin - belowText)};
    const TTextBox textBox = MeasureText(TextPixels, text, box.TextFrame);
    // A text 200 wide needs 72 + 200 + 20 = 292, which is raised to 300.
    box.Width = std::clamp(box.TextLeft + textBox.Width + Margin, LeastWidth, mostWidth);
    const int body = std::max(IconSize, textBox.Height);
    // A text shorter than the icon is centred beside it: at height 18 it starts at 20 + (32 - 18)
    // / 2 = 27.
    box.TextTop = Margin + (body - textBox.Height) / 2;
    box.ButtonTop = Margin + body + Margin;
    box.Height = Margin + body + belowText;
    box.ButtonLeft = (box.Width - ButtonWidth) / 2;
    return box;
}

namespace {

void Fill(const TPixelLayer& layer, int left, int top, int width, int height, std::uint32_t pixel) {
    for (int y = std::max(top, 0); y < std::min(top + height, layer.Height); ++y) {
        for (int x = std::max(left, 0); x < std::min(left + width, layer.Width); ++x) layer.Pixels[y * layer.Stride + x] = pixel;
    }
}

// Unlike Fill, this does not clip, so the layer must hold the whole icon; LayOutBox's least size
// leaves room for it.
void DrawErrorIcon(const TPixelLayer& layer, int left, int top) {
    const int r = IconSize / 2;
    for (int y = 0; y < IconSize; ++y) {
        for (int x = 0; x < IconSize; ++x) {
            // Offsets from the centre are doubled to stay whole, as the centre lies between pixels
            // 15 and 16: they give -1 and 1. The radius is doubled to match, hence 4 * r * r.
            const int dx = 2 * x + 1 - IconSize, dy = 2 * y + 1 - IconSize;
            if (dx * dx + dy * dy > 4 * r * r) continue;
            // A white cross on the red disc: pixels near either diagonal, inside the inner half.
            const bool cross = (std::abs(dx - dy) <= 5 || std::abs(dx + dy) <= 5) && std::abs(dx) <= r && std::abs(dy) <= r;
            layer.Pixels[(top + y) * layer.Stride + left + x] = cross ? White : IconRed;
        }
    }
}

}  // namespace

bool OnButton(const TBoxLayout& box, int x, int y) {
    return x >= box.ButtonLeft && x < box.ButtonLeft + ButtonWidth && y >= box.ButtonTop && y < box.ButtonTop + ButtonHeight;
}

void DrawBox(const TPixelLayer& layer, const TBoxLayout& box, const std::string& text) {
    Fill(layer, 0, 0, layer.Width, layer.Height, Face);
    DrawErrorIcon(layer, Margin, Margin);
    DrawText(layer, box.TextLeft, box.TextTop, TextPixels, Ink, Face, text, box.TextFrame);
    Fill(layer, box.ButtonLeft, box.ButtonTop, ButtonWidth, ButtonHeight, Frame);
    // One pixel smaller on each side, so the fill beneath remains as the border.
    Fill(layer, box.ButtonLeft + 1, box.ButtonTop + 1, ButtonWidth - 2, ButtonHeight - 2, White);
    const TTextBox ok = MeasureText(TextPixels, "OK");
    DrawText(layer, box.ButtonLeft + (ButtonWidth - ok.Width) / 2, box.ButtonTop + (ButtonHeight - ok.Height) / 2,
             TextPixels, Ink, White, "OK");
}

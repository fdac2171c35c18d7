#pragma once

#include "platform/PixelLayer.h"

#include <cstdint>
#include <string>
#include <string_view>

// The characters of UTF-8 text; every byte that does not belong to a valid sequence
// becomes U+FFFD.
std::u32string DecodeUtf8(std::string_view text);

// Pixel height of a font of that many points on this desktop.
std::int32_t PixelHeightForPoints(std::int32_t points);

struct TTextBox {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// Draws UTF-8 text on one line from its top-left corner: every character cell filled with
// `back`, then the glyphs blended in `fore` (both as layer pixels). Gives the text's box.
// Without any usable font it draws nothing.
TTextBox DrawText(const TPixelLayer& layer, std::int32_t x, std::int32_t y, std::int32_t pixelHeight,
                  std::uint32_t fore, std::uint32_t back, std::string_view text);

// The box that DrawText would fill, drawing nothing.
TTextBox MeasureText(std::int32_t pixelHeight, std::string_view text);

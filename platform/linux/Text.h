#pragma once

#include "platform/Desktop.h"
#include "platform/PixelLayer.h"

#include <cstdint>
#include <string_view>

struct TTextBox {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    // Characters that no installed face has, drawn as missing-glyph boxes.
    std::int32_t UnknownGlyphs = 0;
    // Whether the frame's height cut the text short.
    bool Cut = false;
};

// Where text may run: 0 for no bound. Text with a width bound wraps into lines no wider, between
// words where it can and inside a word longer than a line, and line breaks in it start new
// lines; with a height bound too, the last line that fits ends in an ellipsis.
struct TTextFrame {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// Draws UTF-8 text on one line (or as the frame lets it) with the top-left corner of its first cell at (x, y), through
// the desktop's text stack: the message's Japanese gothic faces first, then whatever installed
// face has a character, shaped and in its writing direction. The text's box (its cells) is
// filled with `back`, then the glyphs are drawn in `fore`, both as layer pixels (0xRRGGBB);
// nothing is drawn outside the box. A byte that is not valid UTF-8 draws as U+FFFD.
// `pixelHeight` is the em size in pixels. Gives the text's box. Without any installed face it
// draws nothing.
TTextBox DrawText(const TPixelLayer& layer, std::int32_t x, std::int32_t y, std::int32_t pixelHeight,
                  std::uint32_t fore, std::uint32_t back, std::string_view text, TTextFrame frame = {});

// The box that DrawText would fill, drawing nothing.
TTextBox MeasureText(std::int32_t pixelHeight, std::string_view text, TTextFrame frame = {});

// A canvas's text on a Linux desktop at that many logical dots per inch: the font's points
// rounded to the nearest pixel, as Windows rounds them.
void DrawCanvasText(const TPixelLayer& layer, int dpi, std::int32_t x, std::int32_t y, const TTextLook& look, std::string_view text);
TTextSize MeasureCanvasText(int dpi, const TTextLook& look, std::string_view text);

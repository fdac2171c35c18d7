#include "platform/x11/Text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Text, InvalidUtf8BytesBecomeReplacementCharacters) {
    const struct {
        std::string_view Bytes;
        std::u32string Expected;
    } cases[] = {
        {"abc", U"abc"},
        {"わは", U"わは"},
        {"\xF0\x9F\x92\xA5", U"\U0001F4A5"},
        {"a\xFF" "b", U"a\uFFFD" "b"},
        {"\xC3\x28", U"\uFFFD("},
        {"\xE3\x81", U"\uFFFD\uFFFD"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\x82\xED\x82\xCD", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // Shift-JIS is not UTF-8
        {std::string_view("a\0b", 3), std::u32string(U"a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeUtf8(c.Bytes), c.Expected) << c.Bytes;
}

// On a layer of mid-grey: the text's box turns black with white glyphs, nothing else changes,
// and drawing it again changes no pixel.
TEST(Text, FillsTheCellsAndDrawsGlyphsClippedToTheLayer) {
    const struct {
        int X, Y;
    } places[] = {{10, 10}, {-30, -20}, {150, 60}, {400, 400}};
    for (const auto& place : places) {
        std::vector<std::uint32_t> pixels(200 * 100, 0x808080);
        const TPixelLayer layer{pixels.data(), 200, 100, 200};
        const TTextBox box = DrawText(layer, place.X, place.Y, 53, 0xFFFFFF, 0, "わはは");
        const TTextBox measured = MeasureText(53, "わはは");
        EXPECT_EQ(box.Width, measured.Width);
        EXPECT_GT(box.Width, 100);
        EXPECT_GE(box.Height, 53);
        std::size_t white = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 200; ++x) {
                const std::uint32_t pixel = pixels[static_cast<std::size_t>(y) * 200 + x];
                const bool inBox = x >= place.X && x < place.X + box.Width && y >= place.Y && y < place.Y + box.Height;
                if (inBox) {
                    ASSERT_TRUE((pixel & 0xFF) == (pixel >> 8 & 0xFF) && (pixel & 0xFF) == (pixel >> 16)) << x << "," << y;
                } else {
                    ASSERT_EQ(pixel, 0x808080u) << x << "," << y;
                }
                white += pixel == 0xFFFFFF;
            }
        }
        const bool visible = place.X < 200 && place.Y < 100;
        EXPECT_EQ(white > 0, visible);

        const std::vector<std::uint32_t> once = pixels;
        DrawText(layer, place.X, place.Y, 53, 0xFFFFFF, 0, "わはは");
        EXPECT_EQ(pixels, once);
    }
}

TEST(Text, EmptyTextDrawsNothing) {
    std::vector<std::uint32_t> pixels(50 * 50, 0x808080);
    const TTextBox box = DrawText({pixels.data(), 50, 50, 50}, 0, 0, 53, 0xFFFFFF, 0, "");
    EXPECT_EQ(box.Width, 0);
    EXPECT_EQ(pixels, std::vector<std::uint32_t>(50 * 50, 0x808080));
}

}  // namespace

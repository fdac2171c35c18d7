#include "platform/linux/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

// A picture of the text alone, white on black, in a layer just the size of its box.
struct TTextPicture {
    explicit TTextPicture(std::string_view text, std::int32_t pixelHeight = 53) : Box(MeasureText(pixelHeight, text)) {
        Pixels.assign(static_cast<std::size_t>(std::max(Box.Width, 1) * std::max(Box.Height, 1)), 0x808080);
        DrawText({Pixels.data(), Box.Width, Box.Height, Box.Width}, 0, 0, pixelHeight, 0xFFFFFF, 0, text);
    }
    std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y * Box.Width + x)]; }
    TTextBox Box;
    std::vector<std::uint32_t> Pixels;
};

// Every script the test set-up installs a face for: each character from a face that has it.
TEST(Text, EveryScriptFindsAFace) {
    for (const char* text : {"Pranked! ÄÖ ñ Ελλάδα Привет 한국어 わはは 😂", "한국어", "ά", "क्षत्रिय", "مرحبا بالعالم",
                             "שלום עולם", "สวัสดีครับ", "わははははははははははは", "😂"}) {
        const TTextPicture picture(text);
        EXPECT_EQ(picture.Box.UnknownGlyphs, 0) << text;
        EXPECT_GT(picture.Box.Width, 0) << text;
        EXPECT_NE(std::count(picture.Pixels.begin(), picture.Pixels.end(), 0u), static_cast<std::ptrdiff_t>(picture.Pixels.size()))
            << text << " drew nothing";
    }
}

// The default message keeps the size it had with the Japanese gothic face alone.
TEST(Text, DefaultMessageKeepsItsBox) {
    const TTextBox box = MeasureText(53, "わははははははははははは");
    EXPECT_EQ(std::tuple(box.Width, box.Height), std::tuple(601, 54));
}

TEST(Text, ArabicIsJoinedAndHebrewRunsRightToLeft) {
    // Joined letters take other forms, and other widths, than the same letters alone.
    EXPECT_NE(MeasureText(53, "ععع").Width, 3 * MeasureText(53, "ع").Width);
    // The first letter of a right-to-left line stands at its right end.
    const TTextPicture first("א"), both("אב");
    ASSERT_GT(both.Box.Width, first.Box.Width);
    for (int y = 0; y < first.Box.Height; ++y) {
        for (int x = 0; x < first.Box.Width; ++x) {
            ASSERT_EQ(both.At(both.Box.Width - first.Box.Width + x, y), first.At(x, y)) << x << "," << y;
        }
    }
}

TEST(Text, EmojiAreInColour) {
    const TTextPicture emoji("😂");
    const bool coloured = std::any_of(emoji.Pixels.begin(), emoji.Pixels.end(), [](std::uint32_t pixel) {
        const int red = pixel >> 16 & 0xFF, green = pixel >> 8 & 0xFF, blue = pixel & 0xFF;
        return std::abs(red - green) > 60 || std::abs(green - blue) > 60;
    });
    EXPECT_TRUE(coloured);
}

// Bytes that are not UTF-8 draw as the replacement character; nothing breaks.
TEST(Text, InvalidUtf8DrawsTheReplacementCharacter) {
    const struct {
        std::string_view Bytes, Drawn;
    } cases[] = {
        {"a\xFF" "b", "a\uFFFD" "b"},
        {"a\xC3" "b", "a\uFFFD" "b"},
        {"a\xED\xA0\x80" "b", "a\uFFFD\uFFFD\uFFFD" "b"},  // a surrogate
        {"a\xF4\x90\x80\x80" "b", "a\uFFFD\uFFFD\uFFFD\uFFFD" "b"},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        const TTextPicture picture(c.Bytes), expected(c.Drawn);
        EXPECT_EQ(picture.Box.Width, expected.Box.Width) << c.Bytes;
        EXPECT_EQ(picture.Pixels, expected.Pixels) << c.Bytes;
    }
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

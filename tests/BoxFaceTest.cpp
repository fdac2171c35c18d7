// The error box's face on the Linux desktops: a long text wraps inside the box, and the box fits
// the screen.

#include "platform/linux/BoxFace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string GnomeFirstRun =
    "The screen could not be copied: the desktop asked whether programs may take screenshots and had no answer "
    "within 30 s; start the program again and answer the question at once.";

std::string Words(std::size_t characters) {
    std::string text;
    while (text.size() < characters) text += "screenshot portal ";
    text.resize(characters);
    return text;
}

// Whether any pixel of the layer in those columns is the text's ink (black).
bool InkIn(const std::vector<std::uint32_t>& pixels, const TBoxLayout& box, int left, int right) {
    for (int y = 0; y < box.Height; ++y) {
        for (int x = left; x < right; ++x) {
            if (pixels[static_cast<std::size_t>(y) * box.Width + x] == 0) return true;
        }
    }
    return false;
}

TEST(BoxFace, LongTextWrapsInsideABoxThatFitsTheScreen) {
    const struct {
        const char* Name;
        std::string Text;
        int ScreenWidth, ScreenHeight;
        bool Cut;
    } cases[] = {
        {"GNOME's first run", GnomeFirstRun, 640, 480, false},
        {"400 characters in words", Words(400), 640, 480, false},
        {"400 characters in one word", std::string(400, 'x'), 640, 480, false},
        {"400 characters on a narrow screen", Words(400), 320, 480, false},
        {"more than the screen can hold", Words(4000), 640, 480, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBoxLayout box = LayOutBox(c.Text, c.ScreenWidth, c.ScreenHeight);
        EXPECT_LE(box.Width, c.ScreenWidth);
        EXPECT_LE(box.Height, c.ScreenHeight);
        const TTextBox text = MeasureText(15, c.Text, box.TextFrame);
        EXPECT_EQ(text.Cut, c.Cut);
        EXPECT_GT(text.Height, 2 * 15) << "one line";
        EXPECT_LE(box.TextLeft + text.Width, box.Width);
        EXPECT_LE(box.TextTop + text.Height, box.ButtonTop);

        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(box.Width) * box.Height);
        DrawBox({pixels.data(), box.Width, box.Height, box.Width}, box, c.Text);
        // Lines run to near the box's right margin, and no ink touches its edge.
        EXPECT_TRUE(InkIn(pixels, box, box.Width - 60, box.Width - 20));
        EXPECT_FALSE(InkIn(pixels, box, box.Width - 10, box.Width));
    }
}

// A short text keeps one line in a box of the least width.
TEST(BoxFace, ShortTextStaysOnOneLine) {
    const TBoxLayout box = LayOutBox("Out of memory.", 1920, 1080);
    const TTextBox text = MeasureText(15, "Out of memory.", box.TextFrame);
    EXPECT_EQ(box.Width, 300);
    EXPECT_LT(text.Height, 2 * 15);
    EXPECT_FALSE(text.Cut);
}

}  // namespace

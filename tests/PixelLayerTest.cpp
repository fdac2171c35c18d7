#include "platform/PixelLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A small layer whose pixels are drawn as characters, '.' for black.
struct TLayer {
    TLayer(int width, int height, char fill) : Pixels(static_cast<std::size_t>(width * height), static_cast<std::uint32_t>(fill)), Width(width) {}
    explicit TLayer(std::vector<std::string> rows) : Width(static_cast<int>(rows[0].size())) {
        for (const std::string& row : rows) {
            for (char c : row) Pixels.push_back(static_cast<std::uint32_t>(c));
        }
    }
    TPixelLayer View() { return {Pixels.data(), Width, static_cast<int>(Pixels.size()) / Width, Width}; }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (std::size_t at = 0; at < Pixels.size(); at += static_cast<std::size_t>(Width)) {
            std::string row;
            for (int x = 0; x < Width; ++x) row += Pixels[at + static_cast<std::size_t>(x)] == 0 ? '.' : static_cast<char>(Pixels[at + static_cast<std::size_t>(x)]);
            rows.push_back(row);
        }
        return rows;
    }
    std::vector<std::uint32_t> Pixels;
    int Width;
};

TEST(PixelLayer, FillBlackIsClippedToTheLayer) {
    const struct {
        int Width, Height;
        std::vector<std::string> Expected;
    } cases[] = {
        {2, 1, {"..xx", "xxxx", "xxxx"}},
        {9, 9, {"....", "....", "...."}},
        {0, 3, {"xxxx", "xxxx", "xxxx"}},
        {-5, -5, {"xxxx", "xxxx", "xxxx"}},
        {2147483647, 2, {"....", "....", "xxxx"}},
    };
    for (const auto& c : cases) {
        TLayer layer(4, 3, 'x');
        FillBlack(layer.View(), c.Width, c.Height);
        EXPECT_EQ(layer.Rows(), c.Expected) << c.Width << "x" << c.Height;
    }
}

TEST(PixelLayer, BlockCopiesAreClippedAtBothEnds) {
    TLayer source({"abcd", "efgh", "ijkl"});
    const struct {
        TBlockCopy Copy;
        std::vector<std::string> Expected;
    } cases[] = {
        {{0, 0, 2, 2, 1, 1}, {".....", ".ab..", ".ef..", "....."}},
        // Destination partly outside the layer: only the part inside is drawn.
        {{0, 0, 2, 2, -1, -1}, {"f....", ".....", ".....", "....."}},
        {{0, 0, 3, 3, 3, 2}, {".....", ".....", "...ab", "...ef"}},
        // Destination wholly outside: nothing.
        {{0, 0, 2, 2, 5, 0}, {".....", ".....", ".....", "....."}},
        {{0, 0, 2, 2, -2147483647, 2147483600}, {".....", ".....", ".....", "....."}},
        // Source partly or wholly outside the snapshot: those pixels stay as they were.
        {{2, 1, 4, 4, 0, 0}, {"gh...", "kl...", ".....", "....."}},
        {{-1, -1, 3, 3, 0, 0}, {".....", ".ab..", ".ef..", "....."}},
        {{4, 0, 2, 2, 0, 0}, {".....", ".....", ".....", "....."}},
        {{0, 3, 2, 2, 0, 0}, {".....", ".....", ".....", "....."}},
        {{2147483600, 0, 100, 100, 0, 0}, {".....", ".....", ".....", "....."}},
        // Empty or negative sizes copy nothing.
        {{0, 0, 0, 2, 0, 0}, {".....", ".....", ".....", "....."}},
        {{0, 0, -3, -3, 0, 0}, {".....", ".....", ".....", "....."}},
    };
    for (const auto& c : cases) {
        TLayer target(5, 4, 0);
        CopyBlock(target.View(), source.View(), c.Copy);
        EXPECT_EQ(target.Rows(), c.Expected) << c.Copy.SrcLeft << "," << c.Copy.SrcTop << " -> " << c.Copy.DestLeft << ","
                                             << c.Copy.DestTop;
    }
}

TEST(PixelLayer, FrameIsBlackWithLaterCopiesOverEarlierOnes) {
    TLayer source({"aabb", "aabb", "ccdd", "ccdd"});
    TLayer target(5, 4, 'x');
    // Cells in column-then-row order, landing so that they overlap.
    const TBlockCopy copies[] = {{0, 0, 2, 2, 0, 0}, {0, 2, 2, 2, 1, 1}, {2, 0, 2, 2, 1, 0}, {2, 2, 2, 2, 2, 2}};
    ComposeFrame(target.View(), source.View(), 4, 9, copies);
    EXPECT_EQ(target.Rows(), (std::vector<std::string>{"abb.x", "abb.x", ".cddx", "..ddx"}));
}

}  // namespace

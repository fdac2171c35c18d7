#include "engine/BlockField.h"
#include "platform/FrameComposer.h"
#include "platform/PixelLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

// The plain way a frame is made, one block at a time, against which the composer is checked.

// Sets the rectangle from (0, 0) of the given size to black, clipped to the layer.
void FillBlack(const TPixelLayer& layer, std::int32_t width, std::int32_t height) {
    const std::int32_t w = std::clamp(width, 0, layer.Width);
    const std::int32_t h = std::clamp(height, 0, layer.Height);
    for (std::int32_t y = 0; y < h; ++y) {
        std::memset(layer.Pixels + static_cast<std::ptrdiff_t>(y) * layer.Stride, 0, sizeof(std::uint32_t) * w);
    }
}

// Copies a block's home cell from `source` to its place on `target`, two different layers,
// clipped as the composer clips it.
void CopyBlock(const TPixelLayer& target, const TPixelLayer& source, const TBlockCopy& copy) {
    if (const std::optional<TClippedCopy> clipped = ClipCopy(target, source, copy)) {
        CopyRows(target, source, *clipped, 0, target.Height);
    }
}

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

// What a frame is: the screen's rectangle black, then every copy in order over it.
void ReferenceFrame(const TPixelLayer& display, const TPixelLayer& snapshot, std::int32_t width, std::int32_t height,
                    std::span<const TBlockCopy> copies) {
    FillBlack(display, width, height);
    for (const TBlockCopy& copy : copies) CopyBlock(display, snapshot, copy);
}

TEST(FrameComposer, FrameIsBlackWithLaterCopiesOverEarlierOnes) {
    TLayer source({"aabb", "aabb", "ccdd", "ccdd"});
    TLayer target(5, 4, 'x');
    // Cells in column-then-row order, landing so that they overlap.
    const TBlockCopy copies[] = {{0, 0, 2, 2, 0, 0}, {0, 2, 2, 2, 1, 1}, {2, 0, 2, 2, 1, 0}, {2, 2, 2, 2, 2, 2}};
    TFrameComposer composer;
    const std::span<const TRect> changed = composer.Compose(target.View(), source.View(), 4, 9, copies);
    EXPECT_EQ(target.Rows(), (std::vector<std::string>{"abb.x", "abb.x", ".cddx", "..ddx"}));
    const TRect whole{0, 0, 5, 4};
    EXPECT_EQ(std::vector<TRect>(changed.begin(), changed.end()), std::vector<TRect>{whole}) << "a first frame is whole";
}

// Whole shows of real block fields, and fields of random copies (far off the picture, at
// negative places, of every size), on pictures of several sizes: every frame equals the plain
// fill-then-copy, and every pixel that changed lies in a rectangle the composer names.
TEST(FrameComposer, FramesEqualThePlainFillAndCopies) {
    std::mt19937 random(7);
    const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int trial = 0; trial < 60; ++trial) {
        const int width = uniform(1, 97), height = uniform(1, 75);
        SCOPED_TRACE(std::to_string(trial) + ": " + std::to_string(width) + "x" + std::to_string(height));
        std::vector<std::uint32_t> snapshotPixels(static_cast<std::size_t>(width * height));
        for (std::uint32_t& pixel : snapshotPixels) pixel = static_cast<std::uint32_t>(random()) | 1;
        const TPixelLayer snapshot{snapshotPixels.data(), width, height, width};
        std::vector<std::uint32_t> expectedPixels = snapshotPixels, composedPixels = snapshotPixels;
        const TPixelLayer expected{expectedPixels.data(), width, height, width};
        const TPixelLayer composed{composedPixels.data(), width, height, width};

        TBlockField field;
        const int blockSize = trial % 3 == 0 ? 0 : uniform(1, 12);
        field.Init(width, blockSize, [&] { return static_cast<int>(random() % 1000); });
        TFrameComposer composer;
        for (int frame = 0; frame < 61; ++frame) {
            std::vector<TBlockCopy> copies;
            if (trial % 2 == 0) {
                const std::span<const TBlockCopy> step = field.Step();
                copies.assign(step.begin(), step.end());
            } else {
                for (int n = uniform(0, 40); n > 0; --n) {
                    const int far = uniform(0, 9) == 0 ? 2000000000 : 0;
                    copies.push_back({uniform(-20, width + 20), uniform(-20, height + 20), uniform(-2, 40), uniform(-2, 40),
                                      uniform(-60, width + 60) + (uniform(0, 1) ? far : -far), uniform(-60, height + 60)});
                }
            }
            // The screen now and then smaller than the layers, as when it shrinks during the show.
            const int fillWidth = frame > 40 && trial % 4 == 1 ? width / 2 : width;
            const std::vector<std::uint32_t> before = composedPixels;
            ReferenceFrame(expected, snapshot, fillWidth, height, copies);
            const std::span<const TRect> changed = composer.Compose(composed, snapshot, fillWidth, height, copies);
            ASSERT_EQ(composedPixels, expectedPixels) << "frame " << frame;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y * width + x);
                    if (before[at] == composedPixels[at]) continue;
                    const bool named = std::any_of(changed.begin(), changed.end(), [&](const TRect& r) {
                        return x >= r.Left && x < r.Left + r.Width && y >= r.Top && y < r.Top + r.Height;
                    });
                    ASSERT_TRUE(named) << "frame " << frame << ": pixel " << x << "," << y << " changed outside the rectangles";
                }
            }
        }
    }
}

}  // namespace

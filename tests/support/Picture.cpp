/*
 * Checks pictures in which each lit pixel tells which snapshot position it came from, so a test
 * can work out how far each block has moved. ExpectFrameFollowsThePhysics finds the moves, looks
 * for a step count that explains them all, then redraws the frame from them and compares every
 * pixel. The two-monitor checks cut a 1280-wide picture into 640 x 480 halves; explosion frames
 * are renumbered to the half's own width before they go through that same check.
 */
#include <gtest/gtest.h>

#include "Picture.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

void ExpectFrameFollowsThePhysics(const TPicture& frame, int blockSize) {
    // blockSize is the number of blocks across the width, not their size in pixels: 320 / 4 gives
    // a side of 80. A width below blockSize would make the side 0 and the divisions below invalid.
    const int Side = frame.Width / blockSize;
    std::map<std::pair<int, int>, std::set<std::pair<int, int>>> moves;
    for (int y = 0; y < frame.Height; ++y) {
        for (int x = 0; x < frame.Width; ++x) {
            const std::uint32_t pixel = frame.At(x, y);
            if (pixel == 0) continue;
            // With a width of 320, pixel 6501 is source 6500, so column 100 of row 20, in block
            // 1,0. Zero is left free for black.
            const int source = static_cast<int>(pixel) - 1, sx = source % frame.Width, sy = source / frame.Width;
            ASSERT_LT(sy, frame.Height) << "pixel " << x << "," << y << " is no snapshot pixel";
            moves[{sx / Side, sy / Side}].insert({x - sx, y - sy});
        }
    }
    // A black frame is one from after every block has left the screen, which a slow picture
    // of the screen may come upon before the third frame it waits for.
    if (moves.empty()) return;
    std::set<int> steps;
    for (int n = 1; n <= 61; ++n) steps.insert(n);
    // Blocks seen, latest in grid order first, with their one displacement.
    std::vector<std::tuple<int, int, int, int>> seen;
    for (const auto& [block, displacements] : moves) {
        ASSERT_EQ(displacements.size(), 1u) << "block " << block.first << "," << block.second << " is torn";
        const auto [dx, dy] = *displacements.begin();
        // After n steps a block has moved n times its sideways speed, and n times its upward speed
        // plus a fall of n(n+1)/2. A move of -6,-9 leaves 2, 3 and 6: for 3, the rise is -9 - 6 =
        // -15, so the speeds are -2 and -5. Only a count that fits every block survives.
        std::erase_if(steps, [&](int n) {
            const int rise = dy - n * (n + 1) / 2;
            return dx % n != 0 || dx / n < -3 || dx / n > 2 || rise % n != 0 || rise / n < -8 || rise / n > -3;
        });
        seen.insert(seen.begin(), {block.first, block.second, dx, dy});
    }
    EXPECT_FALSE(steps.empty()) << "no step count explains every block's move";
    // Early in the show no block has left the screen yet: every cell that lies on the
    // snapshot must be seen.
    if (!steps.empty() && *steps.begin() <= 8) {
        // Rounded up, so a partly filled edge cell counts: 320 x 240 with a side of 80 needs 4 x 3
        // blocks.
        const auto cells = [&](int length) { return static_cast<std::size_t>(std::min(blockSize + 1, (length + Side - 1) / Side)); };
        EXPECT_EQ(moves.size(), cells(frame.Width) * cells(frame.Height)) << "a block is missing";
    }

    // Every pixel shows the last block, in grid order, whose copy covers it.
    for (int y = 0; y < frame.Height; ++y) {
        for (int x = 0; x < frame.Width; ++x) {
            std::uint32_t expected = 0;
            // The latest block comes first, so the first hit is the one on top; a pixel no block
            // covers must be black.
            for (const auto& [i, j, dx, dy] : seen) {
                const int sx = x - dx, sy = y - dy;
                if (sx >= i * Side && sx < (i + 1) * Side && sy >= j * Side && sy < (j + 1) * Side && sx < frame.Width &&
                    sy < frame.Height) {
                    expected = PatternPixel(frame.Width, sx, sy);
                    break;
                }
            }
            ASSERT_EQ(frame.At(x, y), expected) << "at " << x << "," << y;
        }
    }
}

std::tuple<int, int, int, int> TPicture::BoundsOf(bool (*counts)(std::uint32_t pixel)) const {
    int left = Width, top = Height, right = -1, bottom = -1;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            if (!counts(At(x, y))) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    // Right and bottom are inclusive; if nothing counts, they stay -1, with left and top at the
    // full size.
    return {left, top, right, bottom};
}

std::size_t CountDifferences(const TPicture& a, const TPicture& b) {
    std::size_t count = 0;
    // The second picture must hold at least as many pixels as the first.
    for (std::size_t n = 0; n < a.Pixels.size(); ++n) count += a.Pixels[n] != b.Pixels[n];
    return count;
}

TPicture MonitorFrame(const TPicture& frame, int left) {
    TPicture monitor{640, 480, std::vector<std::uint32_t>(640 * 480)};
    for (int row = 0; row < 480; ++row) {
        for (int column = left; column < left + 640; ++column) {
            const std::uint32_t pixel = frame.At(column, row);
            // For the right half, pixel 3261 is column 700 of row 2 and becomes the pattern's
            // pixel at 60,2. Black decodes to -1, hence the tests for 0 below.
            const int source = static_cast<int>(pixel) - 1, sx = source % 1280, sy = source / 1280;
            EXPECT_TRUE(pixel == 0 || (sx >= left && sx < left + 640)) << "a pixel from the other monitor at " << column << "," << row;
            monitor.Pixels[static_cast<std::size_t>(row) * 640 + column - left] = pixel == 0 ? 0 : PatternPixel(640, sx - left, sy);
        }
    }
    return monitor;
}

void ExpectTwoMonitorShow(const std::vector<TPicture>& frames, const TPicture& start) {
    ASSERT_GE(frames.size(), 3u);
    for (std::size_t n = 0; n < frames.size(); ++n) {
        for (const int left : {0, 640}) {
            const TPicture monitor = MonitorFrame(frames[n], left);
            // The first change seen may fall between the two monitors' puts of one frame.
            if (n > 0) {
                EXPECT_NE(monitor, MonitorFrame(start, left)) << "the monitor at " << left << " did not change";
            }
            ExpectFrameFollowsThePhysics(monitor);
        }
    }
}

void ExpectMessageOnTwoMonitors(const TPicture& message) {
    for (const int left : {0, 640}) {
        TPicture monitor{640, 480, {}};
        for (int row = 0; row < 480; ++row) {
            // Copied as they are, since the message's white is no snapshot position to decode.
            for (int column = left; column < left + 640; ++column) monitor.Pixels.push_back(message.At(column, row));
        }
        const auto [l, t, r, b] = monitor.LitBounds();
        EXPECT_GE(l, 120) << "the monitor at " << left;
        EXPECT_LE(l, 130) << "the monitor at " << left;
        EXPECT_GE(t, 320) << "the monitor at " << left;
    }
}

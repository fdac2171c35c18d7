#pragma once

// Pictures of a screen as the tests take them, and what the tests know of the show's frames.

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

struct TPicture {
    int Width = 0, Height = 0;
    std::vector<std::uint32_t> Pixels;  // 0xRRGGBB
    std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y) * Width + x]; }
    // Left, top, right and bottom of the pixels for which `counts` holds; right is -1 when it
    // holds for none.
    std::tuple<int, int, int, int> BoundsOf(bool (*counts)(std::uint32_t pixel)) const;
    // The same of the pixels that are not black.
    std::tuple<int, int, int, int> LitBounds() const {
        return BoundsOf([](std::uint32_t pixel) { return pixel != 0; });
    }
    bool Lit() const { return std::get<2>(LitBounds()) >= 0; }
    bool operator==(const TPicture&) const = default;
};

// How many pixels of two pictures of one size differ.
std::size_t CountDifferences(const TPicture& a, const TPicture& b);

// A picture in which every pixel tells where it came from.
inline std::uint32_t PatternPixel(int width, int x, int y) { return static_cast<std::uint32_t>(y * width + x + 1); }

// Checks that a frame of the show over the pattern is the screen's blocks, each moved whole
// as the physics moves it after some number of steps.
void ExpectFrameFollowsThePhysics(const TPicture& frame, int blockSize = 4);

// A 1280 x 480 pattern desktop split into two 640 x 480 monitors side by side, each covered with
// Monitors=All.
// The part of a picture of it that begins at column `left`, as a picture of a show of that
// monitor's own pattern; every pixel in it must come from that monitor.
TPicture MonitorFrame(const TPicture& frame, int left);
// At least three frames of the show that differ from the desktop `start`: each monitor's part is
// a frame of its own pattern, and from the second on both have changed.
void ExpectTwoMonitorShow(const std::vector<TPicture>& frames, const TPicture& start);
// The message stands on both monitors where a 640 x 480 screen puts it: X at 480 / 4, Y at 640 / 2.
void ExpectMessageOnTwoMonitors(const TPicture& message);

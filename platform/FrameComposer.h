#pragma once

#include "platform/PixelLayer.h"

#include <array>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

// Draws explosion frames on a display layer: the same pixels as the screen's rectangle filled
// black with every block copy after it in order, for less work. Only the places that the
// previous frame's blocks covered are turned black again, so nothing but frames may draw on
// the layer in between; and the rows are shared with a second thread, which sleeps between
// frames. It tells which parts of the layer changed.
class TFrameComposer {
public:
    TFrameComposer();
    ~TFrameComposer();
    TFrameComposer(const TFrameComposer&) = delete;
    TFrameComposer& operator=(const TFrameComposer&) = delete;

    // Gives a few rectangles of the display layer that hold every pixel the frame changed;
    // valid until the next frame.
    std::span<const TRect> Compose(const TPixelLayer& display, const TPixelLayer& snapshot, std::int32_t width,
                                   std::int32_t height, std::span<const TBlockCopy> copies);

private:
    // The layer is cut into horizontal strips; in each, the columns that blocks cover lie
    // between Left and Right.
    static constexpr int Strips = 16;
    struct TExtent {
        std::int32_t Left = INT_MAX, Right = INT_MIN;
        bool Empty() const { return Left >= Right; }
    };
    using TExtents = std::array<TExtent, Strips>;

    static std::int32_t StripHeight(const TPixelLayer& layer);
    static std::int32_t StripTop(const TPixelLayer& layer, int strip);
    // The row where the second thread's share of the frame begins.
    std::int32_t HalfTheWork() const;
    void ComposeRows(std::int32_t rowBegin, std::int32_t rowEnd);
    void HelpWithFrames();

    // The frame being composed.
    TPixelLayer Display, Snapshot;
    std::int32_t FillWidth = 0, FillHeight = 0;
    std::vector<TClippedCopy> Copies;
    // Where the previous frame put blocks, when the layer holds that frame.
    bool PreviousKnown = false;
    std::int32_t PreviousFillWidth = 0, PreviousFillHeight = 0;
    TExtents Previous{}, Current{};
    // The pixels the frame's copies write in each strip.
    std::array<std::int64_t, Strips> CopiedPixels{};
    std::array<TRect, Strips> Changed{};

    std::mutex Lock;
    std::condition_variable Wake, Finished;
    std::uint64_t FramesGiven = 0, FramesDone = 0;
    std::int32_t HelperFirstRow = 0;
    bool Stopping = false;
    std::thread Helper;
};

/*
 * Builds each frame in a display layer: black inside the fill area, then blocks copied from a
 * snapshot, and returns the rectangles that may differ from the previous frame. The layer is cut
 * into horizontal strips, and for each strip the extent its blocks cover is kept from one frame to
 * the next, so that just the old places are turned black and reported along with the new ones.
 * Compose prepares the shared fields, hands the lower rows to a helper thread where there is one,
 * does the upper rows itself and waits for the helper. Both threads read those fields while
 * composing, so they change only between frames.
 */
#include "platform/FrameComposer.h"

#include <algorithm>
#include <cstring>
#include <system_error>

TFrameComposer::TFrameComposer() {
    // The count is 0 where it is not known, which also leaves the composer without a helper.
    // Compose then sees that Helper is not joinable and does every row itself.
    if (std::thread::hardware_concurrency() < 2) return;
    try {
        Helper = std::thread([this] { HelpWithFrames(); });
    } catch (const std::system_error&) {
        // One thread does all the rows.
    }
}

TFrameComposer::~TFrameComposer() {
    if (!Helper.joinable()) return;
    {
        // Set under the lock, so the helper cannot miss it between testing its condition and
        // falling asleep. The join keeps the members alive until the thread has left them.
        std::lock_guard<std::mutex> guard(Lock);
        Stopping = true;
    }
    Wake.notify_one();
    Helper.join();
}

// Rounded up so that the strips cover every row, and at least 1 because rows are divided by it.
// Were Strips 16, a layer 100 high would get strips of 7 rows: strip 14 holds the last 2 and strip
// 15 is empty.
std::int32_t TFrameComposer::StripHeight(const TPixelLayer& layer) { return std::max(1, (layer.Height + Strips - 1) / Strips); }

std::int32_t TFrameComposer::StripTop(const TPixelLayer& layer, int strip) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(StripHeight(layer)) * strip, layer.Height));
}

std::span<const TRect> TFrameComposer::Compose(const TPixelLayer& display, const TPixelLayer& snapshot, std::int32_t width,
                                               std::int32_t height, std::span<const TBlockCopy> copies) {
    FillWidth = std::clamp(width, 0, display.Width);
    FillHeight = std::clamp(height, 0, display.Height);
    // Another layer, or a fill of another size, may hold anything where no block was.
    if (display.Pixels != Display.Pixels || display.Width != Display.Width || display.Height != Display.Height ||
        display.Stride != Display.Stride || FillWidth != PreviousFillWidth || FillHeight != PreviousFillHeight) {
        PreviousKnown = false;
    }
    Display = display;
    Snapshot = snapshot;

    Copies.clear();
    Copies.reserve(copies.size());
    Current.fill({});
    CopiedPixels.fill(0);
    for (const TBlockCopy& copy : copies) {
        const std::optional<TClippedCopy> clipped = ClipCopy(display, snapshot, copy);
        if (!clipped) continue;
        Copies.push_back(*clipped);
        const std::int32_t top = clipped->DestTop, bottom = top + clipped->Height;
        // The bottom is exclusive, hence the - 1. With strips of 7 rows, a block at rows 10 to 17
        // touches strips 1 and 2 and adds 4 rows to each.
        for (int strip = top / StripHeight(display); strip <= (bottom - 1) / StripHeight(display); ++strip) {
            Current[strip].Left = std::min(Current[strip].Left, clipped->DestLeft);
            Current[strip].Right = std::max(Current[strip].Right, clipped->DestLeft + clipped->Width);
            const std::int32_t rows = std::min(bottom, StripTop(display, strip + 1)) - std::max(top, StripTop(display, strip));
            CopiedPixels[strip] += static_cast<std::int64_t>(rows) * clipped->Width;
        }
    }

    if (Helper.joinable()) {
        const std::int32_t split = HalfTheWork();
        {
            // Everything the helper reads was written before this lock is released, which is what
            // makes it visible to that thread.
            std::lock_guard<std::mutex> guard(Lock);
            HelperFirstRow = split;
            ++FramesGiven;
        }
        Wake.notify_one();
        ComposeRows(0, split);
        std::unique_lock<std::mutex> guard(Lock);
        // The frame is complete only when both parts are, and the fields below may not change
        // while the helper still reads them.
        Finished.wait(guard, [this] { return FramesDone == FramesGiven; });
    } else {
        ComposeRows(0, display.Height);
    }

    std::size_t count = 0;
    if (!PreviousKnown) {
        Changed[count++] = {0, 0, display.Width, display.Height};
    } else {
        for (int strip = 0; strip < Strips; ++strip) {
            // Covers where blocks were, now black, and where they are now. A block that moves from
            // columns 40 to 60 to columns 50 to 70 gives left 40 and width 30.
            const std::int32_t left = std::min(Previous[strip].Left, Current[strip].Left);
            const std::int32_t right = std::max(Previous[strip].Right, Current[strip].Right);
            const std::int32_t top = StripTop(display, strip), bottom = StripTop(display, strip + 1);
            if (left < right && top < bottom) Changed[count++] = {left, top, right - left, bottom - top};
        }
    }
    // Only now, since HalfTheWork and ComposeRows both need the previous frame's extents to know
    // what to turn black.
    Previous = Current;
    PreviousKnown = true;
    PreviousFillWidth = FillWidth;
    PreviousFillHeight = FillHeight;
    // The span points into the composer's own array, so it holds until the next Compose.
    return {Changed.data(), count};
}

// Blocks fall, so the work of a frame moves down the layer as the show goes on: the threads
// share it by the pixels each strip turns black and copies (a copied one counts twice, being
// read and written), not by rows.
std::int32_t TFrameComposer::HalfTheWork() const {
    std::array<std::int64_t, Strips> work{};
    for (int strip = 0; strip < Strips; ++strip) {
        const std::int32_t top = StripTop(Display, strip), bottom = StripTop(Display, strip + 1);
        std::int32_t blackWidth = FillWidth;
        if (PreviousKnown) {
            const TExtent& previous = Previous[strip];
            blackWidth = previous.Empty() ? 0 : std::max(0, std::min(previous.Right, FillWidth) - std::max(previous.Left, 0));
        }
        const std::int32_t blackRows = std::max(0, std::min(bottom, FillHeight) - top);
        work[strip] = static_cast<std::int64_t>(blackWidth) * blackRows + 2 * CopiedPixels[strip];
    }
    std::int64_t total = 0;
    for (const std::int64_t strip : work) total += strip;
    std::int64_t before = 0;
    for (int strip = 0; strip < Strips; ++strip) {
        // A strip without work is passed over, as its work is the divisor below.
        if (work[strip] > 0 && 2 * (before + work[strip]) >= total) {
            const std::int64_t rows = StripTop(Display, strip + 1) - StripTop(Display, strip);
            return StripTop(Display, strip) + static_cast<std::int32_t>((total / 2 - before) * rows / work[strip]);
        }
        before += work[strip];
    }
    // Reached when no strip has any work, where any split would do.
    return Display.Height / 2;
}

// Writes just the rows from rowBegin up to rowEnd, so the two threads never touch the same row.
// The black comes before the copies, or it would wipe out new blocks that overlap old places.
void TFrameComposer::ComposeRows(std::int32_t rowBegin, std::int32_t rowEnd) {
    // Black where the fill reaches and something else may lie: everywhere on a first frame,
    // else only where the previous frame's blocks were.
    const std::int32_t fillEnd = std::min(rowEnd, FillHeight);
    for (std::int32_t row = rowBegin; row < fillEnd; ++row) {
        std::int32_t left = 0, right = FillWidth;
        if (PreviousKnown) {
            const TExtent& previous = Previous[row / StripHeight(Display)];
            left = std::max(previous.Left, 0);
            right = std::min(previous.Right, FillWidth);
        }
        if (left < right) {
            std::memset(Display.Pixels + static_cast<std::ptrdiff_t>(row) * Display.Stride + left, 0,
                        sizeof(std::uint32_t) * static_cast<std::size_t>(right - left));
        }
    }
    for (const TClippedCopy& copy : Copies) {
        if (copy.DestTop < rowEnd && copy.DestTop + copy.Height > rowBegin) CopyRows(Display, Snapshot, copy, rowBegin, rowEnd);
    }
}

void TFrameComposer::HelpWithFrames() {
    std::unique_lock<std::mutex> guard(Lock);
    for (;;) {
        // The counters, not the wake-up itself, tell of a frame, so one given before the helper
        // gets here is not lost.
        Wake.wait(guard, [this] { return Stopping || FramesGiven != FramesDone; });
        if (Stopping) return;
        const std::int32_t firstRow = HelperFirstRow;
        // Released while composing, so that Compose can take the lock to wait.
        guard.unlock();
        ComposeRows(firstRow, Display.Height);
        guard.lock();
        // Compose gives no further frame before it has seen this one done, so the two counts can
        // simply be made equal.
        FramesDone = FramesGiven;
        Finished.notify_one();
    }
}

#include "PixelLayer.h"

#include <algorithm>
#include <cstring>

void FillBlack(const TPixelLayer& layer, std::int32_t width, std::int32_t height) {
    const std::int32_t w = std::clamp(width, 0, layer.Width);
    const std::int32_t h = std::clamp(height, 0, layer.Height);
    for (std::int32_t y = 0; y < h; ++y) {
        std::memset(layer.Pixels + static_cast<std::ptrdiff_t>(y) * layer.Stride, 0, sizeof(std::uint32_t) * w);
    }
}

void CopyBlock(const TPixelLayer& target, const TPixelLayer& source, const TBlockCopy& copy) {
    // 64-bit arithmetic: positions near the 32-bit limits must clip, not wrap.
    std::int64_t srcLeft = copy.SrcLeft, srcTop = copy.SrcTop;
    std::int64_t dstLeft = copy.DestLeft, dstTop = copy.DestTop;
    std::int64_t width = copy.SrcWidth, height = copy.SrcHeight;

    // Trim the rectangle on each side by whatever falls off either layer.
    const std::int64_t cutLeft = std::max({std::int64_t{0}, -srcLeft, -dstLeft});
    const std::int64_t cutTop = std::max({std::int64_t{0}, -srcTop, -dstTop});
    srcLeft += cutLeft, dstLeft += cutLeft, width -= cutLeft;
    srcTop += cutTop, dstTop += cutTop, height -= cutTop;
    width = std::min({width, source.Width - srcLeft, target.Width - dstLeft});
    height = std::min({height, source.Height - srcTop, target.Height - dstTop});
    if (width <= 0 || height <= 0) return;

    for (std::int64_t row = 0; row < height; ++row) {
        std::memcpy(target.Pixels + (dstTop + row) * target.Stride + dstLeft,
                     source.Pixels + (srcTop + row) * source.Stride + srcLeft,
                     sizeof(std::uint32_t) * static_cast<std::size_t>(width));
    }
}

void ComposeFrame(const TPixelLayer& display, const TPixelLayer& snapshot, std::int32_t width, std::int32_t height,
                  std::span<const TBlockCopy> copies) {
    FillBlack(display, width, height);
    for (const TBlockCopy& copy : copies) CopyBlock(display, snapshot, copy);
}

#include "PixelLayer.h"

#include <algorithm>
#include <cstring>

std::optional<TClippedCopy> ClipCopy(const TPixelLayer& target, const TPixelLayer& source, const TBlockCopy& copy) {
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
    if (width <= 0 || height <= 0) return std::nullopt;
    return TClippedCopy{static_cast<std::int32_t>(srcLeft), static_cast<std::int32_t>(srcTop),
                        static_cast<std::int32_t>(dstLeft), static_cast<std::int32_t>(dstTop),
                        static_cast<std::int32_t>(width),   static_cast<std::int32_t>(height)};
}

namespace {

// A row of `bytes`, from Chunk to twice Chunk, as two copies of a size the compiler knows,
// overlapping in the middle: a few moves instead of a library call per row. Longer rows are
// the library's: the overlap would cost more than the call.
template <std::size_t Chunk>
void CopyShortRows(std::uint32_t* to, const std::uint32_t* from, std::size_t bytes, std::int32_t rows, std::int32_t toStride,
                   std::int32_t fromStride) {
    for (std::int32_t row = 0; row < rows; ++row, from += fromStride, to += toStride) {
        auto* d = reinterpret_cast<unsigned char*>(to);
        const auto* s = reinterpret_cast<const unsigned char*>(from);
        std::memcpy(d, s, Chunk);
        std::memcpy(d + bytes - Chunk, s + bytes - Chunk, Chunk);
    }
}

}  // namespace

void CopyRows(const TPixelLayer& target, const TPixelLayer& source, const TClippedCopy& copy, std::int32_t rowBegin,
              std::int32_t rowEnd) {
    const std::int32_t first = std::max(copy.DestTop, rowBegin);
    const std::int32_t rows = std::min(copy.DestTop + copy.Height, rowEnd) - first;
    if (rows <= 0) return;
    const std::size_t bytes = sizeof(std::uint32_t) * static_cast<std::size_t>(copy.Width);
    const std::uint32_t* from = source.Pixels + static_cast<std::ptrdiff_t>(copy.SrcTop + first - copy.DestTop) * source.Stride + copy.SrcLeft;
    std::uint32_t* to = target.Pixels + static_cast<std::ptrdiff_t>(first) * target.Stride + copy.DestLeft;
    if (bytes >= 16 && bytes <= 32) return CopyShortRows<16>(to, from, bytes, rows, target.Stride, source.Stride);
    if (bytes > 32 && bytes <= 64) return CopyShortRows<32>(to, from, bytes, rows, target.Stride, source.Stride);
    if (bytes > 64 && bytes <= 128) return CopyShortRows<64>(to, from, bytes, rows, target.Stride, source.Stride);
    for (std::int32_t row = 0; row < rows; ++row, from += source.Stride, to += target.Stride) std::memcpy(to, from, bytes);
}

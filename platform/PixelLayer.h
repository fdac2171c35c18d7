#pragma once

#include <cstdint>
#include <optional>

// A 32-bit picture layer in memory: origin at the top-left corner, rows `Stride` pixels apart.
// A pixel holds blue in its low byte, then green, then red; the top byte is unused. The memory
// may be the program's own or a buffer it shares with the desktop.
struct TPixelLayer {
    std::uint32_t* Pixels = nullptr;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t Stride = 0;
};

// One block of a frame: its home cell on the snapshot layer and where it lands on the
// display layer.
struct TBlockCopy {
    std::int32_t SrcLeft;
    std::int32_t SrcTop;
    std::int32_t SrcWidth;
    std::int32_t SrcHeight;
    std::int32_t DestLeft;
    std::int32_t DestTop;
};

// A pixel with its red and blue bytes exchanged, its top byte cleared: a colour value (red in
// the low byte) as a layer's pixel and back, or a desktop's pixel in the other order.
constexpr std::uint32_t SwapRedAndBlue(std::uint32_t pixel) { return (pixel & 0xFF) << 16 | (pixel & 0xFF00) | (pixel >> 16 & 0xFF); }

struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool operator==(const TRect&) const = default;
};

// The part of a block copy that is made: where its source lies on the source layer and its
// destination on the target layer.
struct TClippedCopy {
    std::int32_t SrcLeft, SrcTop, DestLeft, DestTop, Width, Height;
};

std::optional<TClippedCopy> ClipCopy(const TPixelLayer& target, const TPixelLayer& source, const TBlockCopy& copy);

// The rows of a clipped copy whose destination lies in [rowBegin, rowEnd).
void CopyRows(const TPixelLayer& target, const TPixelLayer& source, const TClippedCopy& copy, std::int32_t rowBegin,
              std::int32_t rowEnd);

#pragma once

#include <cstdint>
#include <optional>

// A 32-bit picture layer in memory that the program owns: origin at the top-left corner,
// rows `Stride` pixels apart.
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

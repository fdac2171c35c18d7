#pragma once

#include "engine/BlockField.h"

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

// Sets the rectangle from (0, 0) of the given size to black, clipped to the layer.
void FillBlack(const TPixelLayer& layer, std::int32_t width, std::int32_t height);

// Copies a block's home cell from `source` to its place on `target`, two different layers.
// Only pixels whose source lies on `source` and whose destination lies on `target` are
// copied; the others are left.
void CopyBlock(const TPixelLayer& target, const TPixelLayer& source, const TBlockCopy& copy);

// The rows of a clipped copy whose destination lies in [rowBegin, rowEnd).
void CopyRows(const TPixelLayer& target, const TPixelLayer& source, const TClippedCopy& copy, std::int32_t rowBegin,
              std::int32_t rowEnd);

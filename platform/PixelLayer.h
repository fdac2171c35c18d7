#pragma once

#include "engine/BlockField.h"

#include <cstdint>
#include <span>

// A 32-bit picture layer in memory that the program owns: origin at the top-left corner,
// rows `Stride` pixels apart.
struct TPixelLayer {
    std::uint32_t* Pixels = nullptr;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t Stride = 0;
};

// Sets the rectangle from (0, 0) of the given size to black, clipped to the layer.
void FillBlack(const TPixelLayer& layer, std::int32_t width, std::int32_t height);

// Copies a block's home cell from `source` to its place on `target`, two different layers.
// Only pixels whose source lies on `source` and whose destination lies on `target` are
// copied; the others are left.
void CopyBlock(const TPixelLayer& target, const TPixelLayer& source, const TBlockCopy& copy);

// One explosion frame: the rectangle of the given size black, then the copies in their order,
// each covering what the ones before it left.
void ComposeFrame(const TPixelLayer& display, const TPixelLayer& snapshot, std::int32_t width, std::int32_t height,
                  std::span<const TBlockCopy> copies);

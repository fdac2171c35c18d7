#pragma once

#include "Settings.h"
#include "platform/PixelLayer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>

inline constexpr std::int32_t GridDim = MaxBlockSize + 1;

// The screen picture cut into (BlockSize + 1) x (BlockSize + 1) square blocks that fly
// apart under gravity. Arrays are indexed [column][row]; every visit goes column by column,
// top to bottom within a column.
class TBlockField {
public:
    using TGrid = std::array<std::array<std::int32_t, GridDim>, GridDim>;

    std::int32_t BlockSize = 0;
    std::int32_t BlockWidth = 0;
    std::int32_t BlockHeight = 0;
    TGrid X{};
    TGrid Y{};
    TGrid VX{};
    TGrid VY{};

    // Puts every block in its home cell with a random upward velocity, two draws of
    // `random` (values of 0 or more) per block. A BlockSize of 0 makes one block as wide as
    // the screen; a negative one makes no blocks.
    void Init(std::int32_t screenWidth, std::int32_t blockSize, const std::function<int()>& random);

    // Moves every block one step and gives the frame's copies, valid until the next Step.
    std::span<const TBlockCopy> Step();

private:
    std::int32_t BlocksPerSide() const { return BlockSize < 0 ? 0 : BlockSize + 1; }

    std::array<TBlockCopy, GridDim * GridDim> Copies{};
};

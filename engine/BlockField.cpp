/*
 * Init lays the blocks on a grid and draws their velocities; each Step then advances that state
 * and pairs every block's fixed home cell with its new position.
 */
#include "BlockField.h"

void TBlockField::Init(std::int32_t screenWidth, std::int32_t blockSize, const std::function<int()>& random) {
    BlockSize = blockSize;
    // Division rounds down: 1920 / 100 gives 19, so 101 columns span 1919 pixels.
    BlockWidth = blockSize == 0 ? screenWidth : screenWidth / blockSize;
    BlockHeight = BlockWidth;
    for (std::int32_t i = 0; i < BlocksPerSide(); ++i) {
        for (std::int32_t j = 0; j < BlocksPerSide(); ++j) {
            X[i][j] = i * BlockWidth;
            Y[i][j] = j * BlockHeight;
            VX[i][j] = random() % 6 - 3;
            // The minus applies before %, so draws of 0 or more give -8 to -3: 10 gives -4 - 3 =
            // -7.
            VY[i][j] = -random() % 6 - 3;
        }
    }
}

std::span<const TBlockCopy> TBlockField::Step() {
    std::size_t count = 0;
    for (std::int32_t i = 0; i < BlocksPerSide(); ++i) {
        for (std::int32_t j = 0; j < BlocksPerSide(); ++j) {
            VY[i][j] += 1;
            X[i][j] += VX[i][j];
            Y[i][j] += VY[i][j];
            Copies[count++] = {i * BlockWidth, j * BlockHeight, BlockWidth, BlockHeight, X[i][j], Y[i][j]};
        }
    }
    return {Copies.data(), count};
}

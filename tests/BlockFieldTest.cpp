/*
 * Checks the block field's grid, velocities and motion. Each test calls Init with a chosen source
 * of draws, then reads the field's arrays or the copies that Step returns. Init takes two draws
 * per block in grid order, the second index running fastest, so a draw's position tells which
 * block it belongs to.
 */
#include "engine/BlockField.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Hands out the given draws in order, then zeros, and counts them.
struct TFixedDraws {
    std::vector<int> Values;
    std::size_t Taken = 0;
    std::function<int()> Source() {
        // Taken goes on counting after the values run out, so it gives the total number of draws.
        // The function holds a pointer to this object, which must outlive it.
        return [this] { return Taken < Values.size() ? Values[Taken++] : (++Taken, 0); };
    }
};

TEST(BlockField, DrawsGiveVelocities) {
    // VX is R1 % 6 - 3 and VY is -(R2 % 6) - 3. For 32767 the remainder is 1, which gives -2 and
    // -4.
    const struct {
        int R1, R2, VX, VY;
    } cases[] = {{0, 0, -3, -3}, {5, 5, 2, -8}, {32767, 32767, -2, -4}, {6, 11, -3, -8}};
    for (const auto& c : cases) {
        auto field = std::make_unique<TBlockField>();
        TFixedDraws draws{{c.R1, c.R2}};
        field->Init(1024, 4, draws.Source());
        EXPECT_EQ(field->VX[0][0], c.VX) << c.R1;
        EXPECT_EQ(field->VY[0][0], c.VY) << c.R2;
    }
}

TEST(BlockField, HomeCellsInGridOrder) {
    auto field = std::make_unique<TBlockField>();
    TFixedDraws draws;
    field->Init(1024, 4, draws.Source());
    EXPECT_EQ(field->BlockWidth, 256);
    EXPECT_EQ(field->BlockHeight, 256);
    EXPECT_EQ(draws.Taken, 50u);

    std::span<const TBlockCopy> copies = field->Step();
    ASSERT_EQ(copies.size(), 25u);
    for (std::size_t n = 0; n < copies.size(); ++n) {
        const std::int32_t i = static_cast<std::int32_t>(n / 5), j = static_cast<std::int32_t>(n % 5);
        EXPECT_EQ(copies[n].SrcLeft, i * 256);
        EXPECT_EQ(copies[n].SrcTop, j * 256);
        EXPECT_EQ(copies[n].SrcWidth, 256);
        EXPECT_EQ(copies[n].SrcHeight, 256);
    }
    // BlockSize 4 makes five columns, not four: the last one starts at 1024, just past the right
    // edge of the picture.
    EXPECT_EQ(copies[24].SrcLeft, 1024);
    EXPECT_EQ(copies[24].SrcTop, 1024);
}

TEST(BlockField, BlockSideFromWidthAndBlockSize) {
    const struct {
        std::int32_t Width, BlockSize, Side;
        std::size_t Blocks;
    } cases[] = {
        {1024, 4, 256, 25}, {1366, 4, 341, 25}, {1920, 7, 274, 64}, {1024, 1, 1024, 4},
        {1024, 100, 10, 10201}, {1920, 0, 1920, 1}, {1024, -1, -1024, 0}, {1024, -7, -146, 0},
    };
    // The side is Width / BlockSize, truncated towards zero, and the grid has BlockSize + 1 cells
    // each way: 1920 / 7 gives 274 and 8 * 8 = 64 blocks. Size 0 gives one block of the full
    // width, and a negative size gives none.
    for (const auto& c : cases) {
        auto field = std::make_unique<TBlockField>();
        TFixedDraws draws;
        field->Init(c.Width, c.BlockSize, draws.Source());
        EXPECT_EQ(field->BlockWidth, c.Side) << c.Width << '/' << c.BlockSize;
        EXPECT_EQ(field->BlockHeight, c.Side);
        EXPECT_EQ(draws.Taken, 2 * c.Blocks);
        EXPECT_EQ(field->Step().size(), c.Blocks);
    }
}

TEST(BlockField, FirstStepMovesTheBlockAt256x512) {
    auto field = std::make_unique<TBlockField>();
    // Block (1, 2) is the eighth in grid order: draws 14 and 15 are its own.
    TFixedDraws draws{std::vector<int>(14, 0)};
    draws.Values.insert(draws.Values.end(), {5, 5});
    field->Init(1024, 4, draws.Source());
    ASSERT_EQ(field->VX[1][2], 2);
    ASSERT_EQ(field->VY[1][2], -8);

    const TBlockCopy copy = field->Step()[7];
    // The step adds 1 to VY before moving the block, so Y is 512 - 7 = 505, not 504.
    EXPECT_EQ(field->VY[1][2], -7);
    EXPECT_EQ(field->X[1][2], 258);
    EXPECT_EQ(field->Y[1][2], 505);
    EXPECT_EQ(copy.SrcLeft, 256);
    EXPECT_EQ(copy.SrcTop, 512);
    EXPECT_EQ(copy.SrcWidth, 256);
    EXPECT_EQ(copy.SrcHeight, 256);
    EXPECT_EQ(copy.DestLeft, 258);
    EXPECT_EQ(copy.DestTop, 505);
}

TEST(BlockField, SixtyOneStepsFollowThePhysics) {
    auto field = std::make_unique<TBlockField>();
    unsigned seed = 12345;
    field->Init(1920, 100, [&seed] { return static_cast<int>((seed = seed * 1103515245 + 12345) >> 16 & 0x7FFF); });
    // Step changes VY, so the starting velocities are kept in a copy.
    const TBlockField start = *field;
    std::span<const TBlockCopy> copies;
    for (int n = 1; n <= 61; ++n) copies = field->Step();
    for (std::int32_t i = 0; i <= 100; ++i) {
        for (std::int32_t j = 0; j <= 100; ++j) {
            const TBlockCopy& copy = copies[static_cast<std::size_t>(i * 101 + j)];
            const std::int32_t vx = start.VX[i][j], vy0 = start.VY[i][j];
            ASSERT_TRUE(vx >= -3 && vx <= 2);
            ASSERT_TRUE(vy0 >= -8 && vy0 <= -3);
            EXPECT_EQ(copy.SrcLeft, i * 19);
            EXPECT_EQ(copy.SrcTop, j * 19);
            EXPECT_EQ(copy.DestLeft, i * 19 + 61 * vx);
            // After step n the vertical speed is vy0 + n, and the sum of 1 to 61 is 61 * 62 / 2 =
            // 1891.
            EXPECT_EQ(copy.DestTop, j * 19 + 61 * vy0 + 61 * 62 / 2);
            // The limits come from the extreme speeds: 1891 - 61 * 8 = 1403 and 1891 - 61 * 3 =
            // 1708.
            EXPECT_GE(copy.DestTop - copy.SrcTop, 1403);
            EXPECT_LE(copy.DestTop - copy.SrcTop, 1708);
        }
    }
}

}  // namespace

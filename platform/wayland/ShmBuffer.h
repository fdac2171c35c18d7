#pragma once

// Pictures in memory shared with the compositor.

#include "platform/PixelLayer.h"

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A wl_shm buffer of 32-bit pixels that the compositor reads while it holds it.
class TShmBuffer {
public:
    TShmBuffer(std::int32_t width, std::int32_t height, std::int32_t strideBytes = 0,
               std::uint32_t format = WL_SHM_FORMAT_XRGB8888);
    ~TShmBuffer();
    TShmBuffer(const TShmBuffer&) = delete;
    TShmBuffer& operator=(const TShmBuffer&) = delete;

    wl_buffer* Buffer = nullptr;
    std::uint32_t* Pixels = nullptr;
    std::int32_t Width, Height, StrideBytes;
    bool Held = false;
    // The parts of the picture that changed since this buffer last took it; a new buffer lacks
    // all of it.
    std::vector<TRect> Stale;
    // The shared memory itself, which other mappings may take.
    int Fd = -1;
    std::size_t Bytes = 0;
};

// A copy of the screen in the program's own pixels (red, green and blue in the low three bytes,
// rows without gaps), in a buffer that the compositor can show as it is and that pictures of its
// size take copy-on-write; null for none.
using TScreenCopyBuffer = std::shared_ptr<TShmBuffer>;
TScreenCopyBuffer NewScreenCopyBuffer(std::int32_t width, std::int32_t height);

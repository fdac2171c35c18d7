// The Wayland pictures: the program's own memory, and the shared-memory buffers the
// compositor reads.

#include "platform/wayland/Desktop.h"

#include "platform/Application.h"
#include "platform/linux/Text.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

const wl_buffer_listener BufferListener = {
    .release = [](void* data, wl_buffer*) { static_cast<TShmBuffer*>(data)->Held = false; },
};

}  // namespace

TShmBuffer::TShmBuffer(std::int32_t width, std::int32_t height, std::int32_t strideBytes, std::uint32_t format)
    : Width(width), Height(height), StrideBytes(strideBytes > 0 ? strideBytes : width * 4), Stale{{0, 0, width, height}} {
    Bytes = static_cast<std::size_t>(StrideBytes) * static_cast<std::size_t>(height);
    const int fd = memfd_create("grelin-frame", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(Bytes)) != 0) {
        if (fd >= 0) close(fd);
        throw Exception("Out of memory for a picture of the screen's size");
    }
    void* memory = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        throw Exception("Out of memory for a picture of the screen's size");
    }
    Pixels = static_cast<std::uint32_t*>(memory);
    // Made through a wrapper on the private queue, so that releases come there.
    auto* shm = static_cast<wl_shm*>(wl_proxy_create_wrapper(Wl.Shm));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(shm), Wl.Private);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(Bytes));
    wl_proxy_wrapper_destroy(shm);
    Buffer = wl_shm_pool_create_buffer(pool, 0, width, height, StrideBytes, format);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(Buffer, &BufferListener, this);
}

TShmBuffer::~TShmBuffer() {
    wl_buffer_destroy(Buffer);
    munmap(Pixels, Bytes);
}

TWaylandPicture::TWaylandPicture(std::int32_t width, std::int32_t height) : Width(width), Height(height) {
    try {
        Memory.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        throw Exception("Out of memory for a picture of the screen's size");
    }
}

TPixelLayer TWaylandPicture::Pixels() { return {Memory.data(), Width, Height, Width}; }

// Text is sized for the output's scale, as for a desktop set to that many times 96 dpi.
void TWaylandPicture::DrawText(std::int32_t x, std::int32_t y, const TFont& font, const TBrush& brush, std::string_view text) {
    DrawCanvasText(Pixels(), 96 * Wl.Chosen->Scale, x, y, font, brush, text);
}

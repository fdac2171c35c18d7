// Shared-memory buffers: what the compositor shows of the program's windows, and what the
// compositor's copy of the screen comes in.

#include "platform/wayland/ShmBuffer.h"

#include "platform/Exception.h"
#include "platform/wayland/Connection.h"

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
    Fd = memfd_create("grelin-frame", MFD_CLOEXEC);
    if (Fd < 0 || ftruncate(Fd, static_cast<off_t>(Bytes)) != 0) {
        if (Fd >= 0) close(Fd);
        throw Exception("Out of memory for a picture of the screen's size");
    }
    // Its pages are made at once, in one go, rather than one fault at a time as they are first
    // written.
    void* memory = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, Fd, 0);
    if (memory == MAP_FAILED) {
        close(Fd);
        throw Exception("Out of memory for a picture of the screen's size");
    }
    Pixels = static_cast<std::uint32_t*>(memory);
    // Made through a wrapper on the private queue, so that releases come there.
    auto* shm = static_cast<wl_shm*>(wl_proxy_create_wrapper(Wl.Shm));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(shm), Wl.Private);
    wl_shm_pool* pool = wl_shm_create_pool(shm, Fd, static_cast<std::int32_t>(Bytes));
    wl_proxy_wrapper_destroy(shm);
    Buffer = wl_shm_pool_create_buffer(pool, 0, width, height, StrideBytes, format);
    wl_shm_pool_destroy(pool);
    wl_buffer_add_listener(Buffer, &BufferListener, this);
}

TShmBuffer::~TShmBuffer() {
    wl_buffer_destroy(Buffer);
    munmap(Pixels, Bytes);
    close(Fd);
}

TScreenCopyBuffer NewScreenCopyBuffer(std::int32_t width, std::int32_t height) { return std::make_shared<TShmBuffer>(width, height); }

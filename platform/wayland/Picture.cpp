// The Wayland pictures: the program's own memory, from which frames are copied into the
// compositor's buffers.

#include "platform/wayland/Picture.h"

#include "platform/Exception.h"
#include "platform/linux/Text.h"

#include <sys/mman.h>

// Pages no one has written read as zeros, and cost nothing until then.
TWaylandPicture::TWaylandPicture(std::int32_t width, std::int32_t height)
    : Width(width), Height(height), Bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    void* memory = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw Exception("Out of memory for a picture of the screen's size");
    Memory = static_cast<std::uint32_t*>(memory);
}

TWaylandPicture::~TWaylandPicture() { munmap(Memory, Bytes); }

TPixelLayer TWaylandPicture::Pixels() { return {Memory, Width, Height, Width}; }

TPixelLayer TWaylandPicture::PixelsToChange() {
    Unchanged.reset();
    return Pixels();
}

void TWaylandPicture::TakeCopyOnWrite(const TScreenCopyBuffer& screen) {
    void* memory = mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, screen->Fd, 0);
    if (memory == MAP_FAILED) throw Exception("Out of memory for a picture of the screen's size");
    munmap(Memory, Bytes);
    Memory = static_cast<std::uint32_t*>(memory);
    Unchanged = screen;
}

void TWaylandPicture::DrawText(std::int32_t x, std::int32_t y, const TTextLook& look, std::int32_t dpi, std::string_view text) {
    DrawCanvasText(PixelsToChange(), dpi, x, y, look, text);
}

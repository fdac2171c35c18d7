#pragma once

// A picture of the layer's on Wayland.

#include "platform/Desktop.h"
#include "platform/wayland/ShmBuffer.h"

#include <cstddef>
#include "platform/linux/Text.h"

#include <cstdint>
#include <string_view>

// A picture is the program's own memory; frames are copied from it into the compositor's
// buffers.
class TWaylandPicture : public TNativePicture {
public:
    TWaylandPicture(std::int32_t width, std::int32_t height);
    ~TWaylandPicture() override;
    TWaylandPicture(const TWaylandPicture&) = delete;
    TWaylandPicture& operator=(const TWaylandPicture&) = delete;

    TPixelLayer Pixels() override;
    TPixelLayer PixelsToChange() override;
    void DrawText(std::int32_t x, std::int32_t y, const TTextLook& look, std::int32_t dpi, std::string_view text) override;
    TTextSize MeasureText(const TTextLook& look, std::int32_t dpi, std::string_view text) override {
        return MeasureCanvasText(dpi, look, text);
    }

    // Takes the copy of the screen, of this picture's size, as its pixels: the memory is shared
    // until either side writes to a page of it, and only this picture sees what it writes.
    void TakeCopyOnWrite(const TScreenCopyBuffer& screen);
    // The copy of the screen while this picture's pixels are still exactly it, else null.
    TScreenCopyBuffer Unchanged;

    const std::int32_t Width, Height;

private:
    std::uint32_t* Memory = nullptr;
    std::size_t Bytes = 0;
};

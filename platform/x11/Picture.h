#pragma once

// A picture of the layer's on X11.

#include "platform/x11/Connection.h"

#include "platform/linux/Text.h"

#include <cstdint>
#include <string_view>

// A picture lives in an XImage, in shared memory when the server offers it, so that it
// reaches the window without being sent over the connection.
//
// Without shared memory Xlib sends a large image in several requests, and another client, or
// the screen, could see a frame half put. Such a picture therefore goes first to a pixmap, its
// copy on the server, which reaches the window in one copy request.
struct TX11Picture : TNativePicture {
    XImage* Image = nullptr;
    XShmSegmentInfo Shm{};
    bool Shared = false;
    // The request that last put the shared picture: the server reads the pixels until it has
    // carried that out, so they change only once it has, which one round trip makes sure of.
    unsigned long LastPut = 0;
    // 0 when the server has no room for it: frames then go straight to the window.
    Pixmap Staging = 0;

    TX11Picture(int width, int height);
    ~TX11Picture() override;
    TPixelLayer Pixels() override;
    TPixelLayer PixelsToChange() override;
    void DrawText(std::int32_t x, std::int32_t y, const TTextLook& look, std::int32_t dpi, std::string_view text) override;
    TTextSize MeasureText(const TTextLook& look, std::int32_t dpi, std::string_view text) override {
        return MeasureCanvasText(dpi, look, text);
    }

private:
    void Release();
    bool CreateShared(int width, int height);
    void CreatePlain(int width, int height);
    void CreateStaging(int width, int height);
};

// The X11 screen copy: a monitor's part of the root window.

#include "platform/x11/ScreenCopy.h"

#include "platform/Exception.h"
#include "platform/x11/Picture.h"

#include <algorithm>
#include <cstring>

namespace {

struct TX11ScreenCopy : TNativeScreenCopy {
    void CopyTo(TNativePicture& target, const TMonitor& monitor) override;
};

void TX11ScreenCopy::CopyTo(TNativePicture& target, const TMonitor& monitor) {
    TX11Picture& native = static_cast<TX11Picture&>(target);
    XImage* picture = native.Image;
    const int w = std::min(picture->width, monitor.Width);
    const int h = std::min(picture->height, monitor.Height);
    if (w <= 0 || h <= 0) return;
    if (native.Shared && w == picture->width && h == picture->height &&
        XShmGetImage(X11.Dpy, X11.Root, picture, monitor.Left, monitor.Top, AllPlanes)) {
        return;
    }
    XImage* copy = XGetImage(X11.Dpy, X11.Root, monitor.Left, monitor.Top, static_cast<unsigned>(w),
                             static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (copy == nullptr) throw Exception("The screen could not be copied");
    if (copy->bits_per_pixel != 32) {
        XDestroyImage(copy);
        throw Exception(UnsupportedPixels);
    }
    for (int row = 0; row < h; ++row) {
        std::memcpy(picture->data + static_cast<std::ptrdiff_t>(row) * picture->bytes_per_line,
                    copy->data + static_cast<std::ptrdiff_t>(row) * copy->bytes_per_line, static_cast<std::size_t>(w) * 4);
    }
    XDestroyImage(copy);
}

}  // namespace

std::unique_ptr<TNativeScreenCopy> NewX11ScreenCopy() { return std::make_unique<TX11ScreenCopy>(); }

// The Win32 screen copy: the device context of the whole desktop, whose origin is the primary
// monitor's top-left corner.

#include "platform/win32/Connection.h"

namespace {

struct TWin32ScreenCopy : TNativeScreenCopy {
    HDC Dc = GetDC(nullptr);

    TWin32ScreenCopy() {
        if (Dc == nullptr) throw SystemFailure("The screen could not be copied", "GetDC");
    }
    ~TWin32ScreenCopy() override { ReleaseDC(nullptr, Dc); }

    // A copy that failed would show whatever the picture held as the desktop. The copy takes in
    // the semi-transparent (layered) windows too, which would otherwise vanish at the start.
    void CopyTo(TNativePicture& target, const TMonitor& monitor) override {
        if (!BitBlt(PictureDc(target), 0, 0, monitor.Width, monitor.Height, Dc, monitor.Left, monitor.Top, SRCCOPY | CAPTUREBLT)) {
            throw SystemFailure("The screen could not be copied", "BitBlt");
        }
    }
};

}  // namespace

std::unique_ptr<TNativeScreenCopy> NewWin32ScreenCopy() { return std::make_unique<TWin32ScreenCopy>(); }

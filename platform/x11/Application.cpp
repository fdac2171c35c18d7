// The X11 desktop: one connection, its events, and what the layer asks of it.

#include "platform/Application.h"
#include "platform/System.h"
#include "platform/x11/Display.h"
#include "platform/x11/Internal.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace {

class TX11Desktop : public TDesktop {
public:
    bool HandleEvent() override {
        // XNextEvent blocks on an empty queue, so this check keeps the call from waiting.
        if (XPending(X11.Dpy) == 0) return false;
        XEvent event;
        XNextEvent(X11.Dpy, &event);
        DispatchEvent(event);
        return true;
    }

    void WaitEvent(std::uint32_t milliseconds) override {
        XFlush(X11.Dpy);
        pollfd connection{ConnectionNumber(X11.Dpy), POLLIN, 0};
        const std::uint32_t start = ReadTickCount();
        // Xlib may already have read events off the socket into its own queue, where poll would
        // not see them, so the queue is checked before each wait.
        while (XPending(X11.Dpy) == 0) {
            // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
            // is 32 ms.
            const std::uint32_t elapsed = ReadTickCount() - start;
            if (milliseconds != TApplication::Forever && elapsed >= milliseconds) break;
            // Only the time left is waited for: after a signal 30 ms into a wait of 100, the next
            // poll gets 70.
            const int timeout =
                milliseconds == TApplication::Forever ? -1 : static_cast<int>(std::min<std::uint32_t>(milliseconds - elapsed, INT_MAX));
            // A broken connection wakes the poll too, and the next read reports it.
            if (poll(&connection, 1, timeout) < 0 && errno != EINTR) break;
            if ((connection.revents & (POLLHUP | POLLERR)) != 0) {
                // The empty request and the round trip make Xlib use the socket, so that a lost
                // connection reaches its I/O error handler.
                XNoOp(X11.Dpy);
                XSync(X11.Dpy, False);
            }
        }
    }

    void ShowErrorBox(const std::string& caption, const std::string& text) override { ::ShowErrorBox(caption, text); }
    std::int32_t ScreenWidth() const override { return X11.PrimaryWidth; }
    std::int32_t ScreenHeight() const override { return X11.PrimaryHeight; }
    int Dpi() const override { return X11.Dpi; }
    std::unique_ptr<TCanvas::TNative> NewPicture(std::int32_t width, std::int32_t height) override {
        return NewX11Picture(width, height);
    }
    std::unique_ptr<TForm::TNative> NewWindow(TForm&) override { return NewX11Window(); }
    std::unique_ptr<TScreenCanvas::TNative> NewScreenCopy() override { return NewX11ScreenCopy(); }
};

}  // namespace

std::unique_ptr<TDesktop> OpenX11Desktop() {
    // The desktop object holds no connection itself; its methods use the shared X11, so this comes
    // first.
    OpenDisplay();
    return std::make_unique<TX11Desktop>();
}

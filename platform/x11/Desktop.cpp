// The X11 desktop: the connection with its windows, pictures, copy of the screen and error box,
// and the event loop.

#include "platform/DesktopChoice.h"
#include "platform/linux/Deadline.h"
#include "platform/x11/Connection.h"
#include "platform/x11/ErrorBox.h"
#include "platform/x11/Picture.h"
#include "platform/x11/ScreenCopy.h"
#include "platform/x11/Window.h"

#include <string>

namespace {

class TX11Desktop : public TDesktop {
public:
    bool HandleEvent() override {
        if (XPending(X11.Dpy) == 0) return false;
        XEvent event;
        XNextEvent(X11.Dpy, &event);
        DispatchEvent(event);
        return true;
    }

    void WaitEvent(std::uint32_t milliseconds) override {
        XFlush(X11.Dpy);
        const TDeadline deadline(milliseconds);
        while (XPending(X11.Dpy) == 0 && !deadline.Passed()) {
            // A broken connection wakes the wait too, and the next read reports it.
            if ((WaitForInput(ConnectionNumber(X11.Dpy), deadline) & (POLLHUP | POLLERR)) != 0) {
                XNoOp(X11.Dpy);
                XSync(X11.Dpy, False);
            }
        }
    }

    std::vector<TMonitor> Monitors() const override { return X11.Monitors; }
    TMonitor PrimaryMonitor() const override { return X11.Monitors.front(); }
    std::unique_ptr<TNativePicture> NewPicture(std::int32_t width, std::int32_t height) override {
        return std::make_unique<TX11Picture>(width, height);
    }
    std::unique_ptr<TNativeWindow> NewWindow(TWindowEvents& events) override { return NewX11Window(events); }
    std::unique_ptr<TNativeScreenCopy> NewScreenCopy() override { return NewX11ScreenCopy(); }

protected:
    void ShowBox(const std::string& caption, const std::string& text) override { ShowX11ErrorBox(caption, text); }
};

}  // namespace

TOpenedDesktop OpenX11Desktop() {
    if (!Connect()) return {};
    return {std::make_unique<TX11Desktop>(), ""};
}
